#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "framework/runtime.hpp"

namespace kelmor::launcher {

// Runs an installer or uninstaller job on the blocking pool and waits for it without holding a
// worker; nothing when the pool could not deliver the job's result. Build `job` as a named
// variable before the co_await: GCC 12 destroys closures made inside a co_await expression twice.
template <typename Job>
asio::awaitable<std::optional<std::invoke_result_t<Job>>> join_blocking_job(
    asio::any_io_executor blocking, Job job) {
    try {
        co_return co_await framework::run_blocking(std::move(blocking), std::move(job));
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace kelmor::launcher
