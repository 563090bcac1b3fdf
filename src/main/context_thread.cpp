/*
 * Runs the context generator on a pthread with a fixed stack size. A Job on the caller's stack
 * carries the assets in and the result out. The caller joins the thread before reading the result.
 */
#include "main/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace kelmor::program {
namespace {

struct Job {
    std::optional<config::AssetTable> assets;
    std::optional<config::AppContext> context;
};

void* run(void* data) {
    auto& job = *static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), CONTEXT_THREAD_NAME);
    try {
        // An exception leaves context empty, which the caller reports as builder_failed; no
        // exception leaves the thread function.
        job.context.emplace(config::generate_context(std::move(*job.assets)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thread '%s': %s\n", CONTEXT_THREAD_NAME, error.what());
    }
    return nullptr;
}

}  // namespace

std::expected<config::AppContext, ContextError> build_context_on_thread(config::AssetTable assets) {
    Job job;
    job.assets.emplace(std::move(assets));

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, run, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(
            ContextError{ContextFailure::thread_not_started, std::strerror(error)});
    // The join must come before the Job leaves scope, because the thread writes into it.
    pthread_join(thread, nullptr);

    if (!job.context)
        return std::unexpected(ContextError{ContextFailure::builder_failed, {}});
    return std::move(*job.context);
}

}  // namespace kelmor::program
