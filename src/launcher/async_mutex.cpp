#include "launcher/async_mutex.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

namespace kelmor::launcher {

AsyncMutex::~AsyncMutex() {
    std::deque<Waiter> abandoned;
    {
        std::lock_guard lock(mutex_);
        abandoned.swap(waiters_);
    }
    // Destroying a waiter destroys the coroutine frame that waited; do it outside the lock, since
    // that frame may give back guards of other locks.
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(mutex_);
    if (locked_) {
        return std::nullopt;
    }
    locked_ = true;
    return Guard(this);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    if (auto guard = try_lock()) {
        co_return std::move(*guard);
    }
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Guard)>(
        [this](auto handler) {
            asio::any_io_executor executor = asio::prefer(
                asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            enqueue(Waiter{std::move(executor), std::move(handler)});
        },
        asio::use_awaitable);
}

void AsyncMutex::enqueue(Waiter waiter) {
    {
        std::lock_guard lock(mutex_);
        if (locked_) {
            waiters_.push_back(std::move(waiter));
            return;
        }
        locked_ = true;
    }
    hand_over(std::move(waiter));
}

// The lock already belongs to `waiter`. The guard travels inside the posted job, so a job that is
// destroyed without running (its executor shut down) still gives the lock back.
void AsyncMutex::hand_over(Waiter waiter) {
    asio::post(waiter.executor, [resume = std::move(waiter.resume), guard = Guard(this)]() mutable {
        resume(std::move(guard));
    });
}

void AsyncMutex::unlock() {
    Waiter next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    hand_over(std::move(next));
}

}  // namespace kelmor::launcher
