/*
 * Tests an awaitable mutex and its value-holding lock. try_lock gives an optional guard that frees
 * the lock on release or destruction, while lock() suspends a coroutine until the lock is handed
 * to it. Waiting tasks run on one io_context driven by poll(), so each hand-over can be checked
 * step by step without blocking the thread. Other tests destroy the io_context while a task holds
 * the lock or is about to receive it, and check that the lock is free afterwards. AsyncLock wraps
 * a value that is reached only by dereferencing its guard.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/async_mutex.hpp"

namespace kelmor::launcher {
namespace {

using namespace std::chrono_literals;

// Waits for a timer that never fires on its own: the task stays suspended until it is dropped.
asio::awaitable<void> wait_forever() {
    // Twenty-four hours is far longer than the test runs, so the wait ends only when the
    // io_context destroys the task.
    asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(AsyncMutex, TryLockHasOneHolderAndTheGuardGivesItBack) {
    AsyncMutex mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(mutex.try_lock().has_value());
    // Moving the guard moves the ownership with it, so the lock stays held.
    AsyncMutex::Guard moved = std::move(*first);
    EXPECT_FALSE(mutex.try_lock().has_value());
    first.reset();  // the moved-from guard holds nothing
    EXPECT_FALSE(mutex.try_lock().has_value());
    moved.release();
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrderWithoutBlockingTheThread) {
    AsyncMutex mutex;
    asio::io_context io;
    std::vector<int> order;
    // The guards live outside the coroutines, so each task keeps its lock after its body ends,
    // until the test releases it.
    std::vector<AsyncMutex::Guard> held(3);

    // The lock is taken before any task starts, so all three have to queue.
    auto holder = mutex.try_lock();
    for (int i = 0; i < 3; ++i) {
        asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                held[i] = co_await mutex.lock();
                order.push_back(i);
            },
            asio::detached);
    }
    io.poll();  // all three wait now, on the one thread that runs them
    EXPECT_TRUE(order.empty());

    // Only the first waiter gets the lock; the others stay queued until the guard ahead of them is
    // released.
    holder->release();
    io.poll();
    EXPECT_EQ(order, std::vector<int>{0});
    held[0].release();
    io.poll();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    held[1].release();
    io.poll();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The last guard still holds the lock, even though its task has finished.
    EXPECT_FALSE(mutex.try_lock().has_value());
    held[2].release();
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, LockingAFreeMutexDoesNotWait) {
    AsyncMutex mutex;
    asio::io_context io;
    bool locked = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            locked = true;
        },
        asio::detached);
    // run() returns only when no work is left, so the lock was taken without a wait.
    io.run();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, ATaskDroppedWhileHoldingTheLockGivesItBack) {
    AsyncMutex mutex;
    auto io = std::make_unique<asio::io_context>();
    asio::co_spawn(
        *io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            co_await wait_forever();
        },
        asio::detached);
    io->poll();
    // The spawned task now holds the lock and is suspended in wait_forever.
    ASSERT_FALSE(mutex.try_lock().has_value());
    io.reset();  // destroys the suspended task
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, AHandOverThatNeverRunsGivesTheLockBack) {
    AsyncMutex mutex;
    auto io = std::make_unique<asio::io_context>();
    bool resumed = false;
    auto holder = mutex.try_lock();
    asio::co_spawn(
        *io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await mutex.lock();
            resumed = true;
        },
        asio::detached);
    io->poll();
    holder->release();  // hands the lock to the waiter by posting to its executor ...
    io.reset();         // ... which is destroyed before that runs
    EXPECT_FALSE(resumed);
    // The lock is free again, although no task ever received the handed-over guard.
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncLock, ReachesItsValueOnlyThroughTheGuard) {
    AsyncLock<std::optional<int>> lock(std::optional<int>(7));
    asio::io_context io;
    std::optional<int> seen;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await lock.lock();
            // Takes the value out through the guard and leaves nullopt in the lock, which the
            // try_lock below then sees.
            seen = std::exchange(*guard, std::nullopt);
        },
        asio::detached);
    io.run();
    EXPECT_EQ(seen, 7);
    auto guard = lock.try_lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_FALSE(guard->operator*().has_value());
    // The guard from try_lock is still alive, so a second try fails.
    EXPECT_FALSE(lock.try_lock().has_value());
}

}  // namespace
}  // namespace kelmor::launcher
