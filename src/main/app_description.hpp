#pragma once
#include <memory>

#include "config/app_context.hpp"
#include "framework/application.hpp"

namespace kelmor::program {

// What the framework runs the application from, read from the compiled-in context. The page's
// files are served from the context's asset table with its content security policy.
framework::AppDescription app_description(std::shared_ptr<const config::AppContext> context);

}  // namespace kelmor::program
