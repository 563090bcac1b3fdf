/*
 * Starts and stops the threads that serve two asio pools. Each pool is built with no threads of
 * its own, and every thread started here attaches to one pool and serves it until that pool is
 * stopped.
 */
#include "framework/runtime.hpp"

#include <system_error>

namespace kelmor::framework {

Runtime::Runtime(std::size_t workers, std::size_t blocking) {
    try {
        start_threads(workers_, workers);
        start_threads(blocking_, blocking);
    } catch (const std::system_error& error) {
        // Stops and joins whatever threads already started, then rethrows with the same error code
        // and some context.
        shutdown();
        throw std::system_error(error.code(), "cannot start the asynchronous runtime");
    }
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::start_threads(asio::thread_pool& pool, std::size_t count) {
    threads_.reserve(threads_.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        threads_.emplace_back([&pool] { pool.attach(); });
}

void Runtime::shutdown() {
    workers_.stop();
    blocking_.stop();
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
    // Clearing the list leaves shutdown harmless to repeat, as the destructor does after an
    // explicit call.
    threads_.clear();
}

}  // namespace kelmor::framework
