/*
 * Test doubles for the framework's event, app and responder interfaces. RecordingSink keeps every
 * emitted event with its JSON payload behind a mutex, so a test can read a copy from any thread.
 * TestApp hands out that sink and its own Runtime, and never a window. RecordingResponder turns
 * the first resolve or reject into an Answer delivered through a promise, and counts every later
 * one, so a test can check that a call was answered exactly once. make_call bundles a name,
 * argument text and responder into a CommandCall.
 */
#pragma once
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/command.hpp"
#include "framework/event_sink.hpp"
#include "framework/runtime.hpp"

namespace kelmor::test {

class RecordingSink : public framework::EventSink {
  public:
    // Always reports success; events are kept in arrival order, with the payload moved in.
    bool emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, std::move(payload_json));
        return true;
    }
    // Returns a copy taken under the lock, so a test can inspect it while other threads keep
    // emitting.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

class TestApp : public framework::AppHandle {
  public:
    framework::EventSink& events() override { return sink; }
    framework::Runtime& runtime() override { return runtime_; }
    // No window is ever found, whatever the name.
    framework::WindowHandle* get_window(std::string_view) override { return nullptr; }

    RecordingSink sink;

  private:
    framework::Runtime runtime_{2, 2};
};

// The answer a call got: resolved (true) or rejected, with its JSON text.
struct Answer {
    bool resolved = false;
    std::string json;
    friend bool operator==(const Answer&, const Answer&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << (answer.resolved ? "resolved " : "rejected ") << answer.json;
}

class RecordingResponder : public framework::Responder {
  public:
    void resolve(std::string json) override { settle({true, std::move(json)}); }
    void reject(std::string json) override { settle({false, std::move(json)}); }

    // The answer, waiting for it; none when nothing came within a generous limit.
    std::optional<Answer> wait() {
        // Waits at most 60 seconds; on timeout the caller sees no answer instead of hanging.
        if (future_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            return std::nullopt;
        }
        return future_.get();
    }
    int answers() const { return answers_; }

  private:
    // Counts every settle, but only the first (when the increment yields 1) fulfils the promise,
    // so a second resolve or reject leaves the first answer in place and shows up as answers() ==
    // 2 instead of throwing from set_value.
    void settle(Answer answer) {
        if (++answers_ == 1) {
            promise_.set_value(std::move(answer));
        }
    }
    std::atomic<int> answers_ = 0;
    std::promise<Answer> promise_;
    // Must stay declared after promise_: members are built in declaration order, and get_future
    // needs a constructed promise.
    std::future<Answer> future_ = promise_.get_future();
};

inline framework::CommandCall make_call(std::string name, std::string args,
                                        std::shared_ptr<RecordingResponder> responder) {
    return framework::CommandCall{std::move(name), std::move(args), std::move(responder)};
}

}  // namespace kelmor::test
