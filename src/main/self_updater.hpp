#pragma once
#include <memory>

#include "config/app_context.hpp"
#include "framework/application.hpp"

namespace kelmor::program {

// Registers the self-updater with the application. It sets itself up when the application is
// built, from the context that `context` refers to by then; `context` must outlive the run.
void register_self_updater(framework::Builder& builder,
                           const std::shared_ptr<const config::AppContext>& context);

}  // namespace kelmor::program
