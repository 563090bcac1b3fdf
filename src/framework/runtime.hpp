#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelmor::framework {

// The asynchronous runtime: a worker pool on which command tasks run and a separate pool for jobs
// that block (installer runs, file writes). Timers run on the worker pool.
class Runtime {
  public:
    // Throws std::system_error when a thread cannot be created, after stopping and joining the
    // threads already started.
    explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor workers() { return workers_.get_executor(); }
    asio::any_io_executor blocking() { return blocking_.get_executor(); }

    // Stops both pools and waits for their threads; pending tasks are destroyed (dropped).
    void shutdown();

  private:
    void start_threads(asio::thread_pool& pool, std::size_t count);

    // The pools own no threads: ours attach to them, so that a failed start can stop and join
    // the ones already running (a pool that fails to start its own threads waits for them
    // forever).
    asio::thread_pool workers_{0};
    asio::thread_pool blocking_{0};
    std::vector<std::thread> threads_;
};

namespace detail {
// A plain coroutine function, not a lambda built inside the co_await expression: GCC 12 destroys
// closures and aggregates that are created inside a co_await expression twice.
template <typename R, typename Job>
asio::awaitable<R> invoke_job(Job job) {
    co_return job();
}
}  // namespace detail

// Runs `job` on the blocking pool and resumes the awaiting coroutine on its own executor
// afterwards. Build `job` as a named variable before the co_await (see above).
template <typename Job>
asio::awaitable<std::invoke_result_t<Job>> run_blocking(asio::any_io_executor blocking, Job job) {
    using R = std::invoke_result_t<Job>;
    co_return co_await asio::co_spawn(blocking, detail::invoke_job<R>(std::move(job)),
                                      asio::use_awaitable);
}

}  // namespace kelmor::framework
