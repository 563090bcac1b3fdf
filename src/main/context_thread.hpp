#pragma once
#include <expected>
#include <string>

#include "config/app_context.hpp"

namespace kelmor::program {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
inline constexpr const char* CONTEXT_THREAD_NAME = "kelmor-context";

enum class ContextFailure { thread_not_started, builder_failed };

struct ContextError {
    ContextFailure failure;
    std::string cause;
};

// Builds the application context from `assets` on a thread of its own with an 8 MiB stack and
// waits for it. A builder failure is reported on stderr by that thread before this returns.
std::expected<config::AppContext, ContextError> build_context_on_thread(config::AssetTable assets);

}  // namespace kelmor::program
