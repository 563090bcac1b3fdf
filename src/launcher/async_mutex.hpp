#pragma once
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kelmor::launcher {

// A lock with one holder for coroutines on Asio executors. try_lock() never waits; co_await lock()
// suspends the task without blocking its thread until the lock is handed to it (waiters are served
// in arrival order). The Guard gives the lock back when destroyed, on every path, also when the
// coroutine frame that holds it is destroyed without finishing. A waiting task is resumed on its
// own executor; should that never run the hand-over, the lock passes on to the next waiter.
class AsyncMutex {
  public:
    class Guard {
      public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        // Gives the lock back now; the guard is empty afterwards.
        void release() {
            if (mutex_ != nullptr) {
                std::exchange(mutex_, nullptr)->unlock();
            }
        }
        explicit operator bool() const { return mutex_ != nullptr; }

      private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    std::optional<Guard> try_lock();
    asio::awaitable<Guard> lock();

  private:
    struct Waiter {
        asio::any_io_executor executor;  // keeps its context's work count up while waiting
        std::move_only_function<void(Guard)> resume;
    };
    void enqueue(Waiter waiter);
    void hand_over(Waiter waiter);
    void unlock();

    std::mutex mutex_;
    bool locked_ = false;
    std::deque<Waiter> waiters_;
};

// An AsyncMutex over a value that is reached only through its guard.
template <typename T>
class AsyncLock {
  public:
    class Guard {
      public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }
        // Gives the lock back now; the guard must not be used afterwards.
        void release() {
            lock_.release();
            value_ = nullptr;
        }

      private:
        friend class AsyncLock;
        Guard(AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
        AsyncMutex::Guard lock_;
        T* value_;
    };

    explicit AsyncLock(T initial = T{}) : value_(std::move(initial)) {}

    std::optional<Guard> try_lock() {
        auto lock = mutex_.try_lock();
        if (!lock) {
            return std::nullopt;
        }
        return Guard(std::move(*lock), &value_);
    }

    asio::awaitable<Guard> lock() {
        auto lock = co_await mutex_.lock();
        co_return Guard(std::move(lock), &value_);
    }

  private:
    AsyncMutex mutex_;
    T value_;
};

}  // namespace kelmor::launcher
