/*
 * Tests try_busy, which takes a Launcher's busy lock without waiting and fails with a German busy
 * message when another long action holds it. The first test shows a second attempt refused until
 * the first guard is released. The second destroys a Runtime while one of its tasks holds the
 * guard and checks that the lock comes free.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>

#include "framework/runtime.hpp"
#include "launcher/busy.hpp"
#include "memory_machine.hpp"

namespace kelmor::launcher {
namespace {

using namespace std::chrono_literals;

// The lock alone is under test: no command reaches the machine or the update server.
testing::MemoryMachine machine(std::filesystem::temp_directory_path());

TEST(BusyLock, ASecondLongActionIsRefusedWithTheBusyMessage) {
    Launcher state{nullptr, std::nullopt, machine, ""};
    auto first = try_busy(state);
    ASSERT_TRUE(first.has_value());
    const auto second = try_busy(state);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Eine andere Aktion läuft.");
    first->release();
    EXPECT_TRUE(try_busy(state).has_value());
}

TEST(BusyLock, ALongActionDroppedWithTheRuntimeGivesTheLockBack) {
    Launcher state{nullptr, std::nullopt, machine, ""};
    auto runtime = std::make_unique<framework::Runtime>(2, 2);
    std::promise<void> holding;
    asio::co_spawn(
        runtime->workers(),
        [&]() -> asio::awaitable<void> {
            auto busy = try_busy(state);
            // This is signalled only after try_busy has returned, so the main thread checks the
            // lock only once it is taken.
            holding.set_value();
            asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
            co_await timer.async_wait(asio::use_awaitable);
        },
        asio::detached);
    // Blocks the test thread until the worker holds the guard.
    holding.get_future().wait();
    // The worker task still holds the guard while it waits on its timer.
    EXPECT_FALSE(state.busy_lock.try_lock().has_value());
    runtime.reset();  // the task is dropped in the middle of its body
    EXPECT_TRUE(state.busy_lock.try_lock().has_value());
}

}  // namespace
}  // namespace kelmor::launcher
