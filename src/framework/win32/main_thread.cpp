/*
 * Runs jobs from any thread on the thread that called attach, by way of a hidden message-only
 * window. post queues a job under a lock and posts one wake-up message only when the queue was
 * empty; the window procedure then drains the whole queue. The queue and the window handle are
 * process-wide state shared by all three methods. attach must run on the loop's thread, and detach
 * empties the queue and destroys the window.
 */
#include "framework/win32/main_thread.hpp"

#include <windows.h>

#include <deque>
#include <mutex>
#include <utility>

namespace kelmor::framework::win32 {
namespace {

// Taken from the application's private message range, so no system message collides with it.
constexpr UINT RUN_JOBS = WM_APP + 1;
constexpr wchar_t WINDOW_CLASS[] = L"kelmor-main-thread";

// The queue and the message-only window whose message wakes the loop to run it.
struct Queue {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    HWND window = nullptr;
};

Queue& queue() {
    // A function-local static is built once, on first use, even when threads race to it.
    static Queue shared;
    return shared;
}

// Each job is taken out under the lock but run outside it, so a job may post further jobs. Those
// jobs are picked up by this same loop rather than by a new wake-up message.
void run_jobs() {
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard held(queue().lock);
            if (queue().jobs.empty())
                return;
            job = std::move(queue().jobs.front());
            queue().jobs.pop_front();
        }
        job();
    }
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == RUN_JOBS) {
        run_jobs();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void MainThread::attach() {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = module;
    type.lpszClassName = WINDOW_CLASS;
    RegisterClassExW(&type);  // fails harmlessly when a previous attach registered it
    // HWND_MESSAGE makes the window message-only: it is never shown, yet it still receives
    // messages posted to it on this thread.
    const HWND window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        module, nullptr);
    const std::lock_guard held(queue().lock);
    queue().window = window;
}

void MainThread::detach() {
    std::deque<std::function<void()>> dropped;
    HWND window = nullptr;
    {
        const std::lock_guard held(queue().lock);
        window = std::exchange(queue().window, nullptr);
        // The jobs are swapped out so they are destroyed after the lock is released, when
        // `dropped` goes out of scope.
        dropped.swap(queue().jobs);
    }
    if (window)
        DestroyWindow(window);
}

void MainThread::post(std::function<void()> job) {
    std::unique_lock held(queue().lock);
    if (!queue().window)
        return;  // `job` is destroyed after the lock is let go
    // One wake-up message serves a whole batch. For example, three quick posts send one message,
    // and that message's run_jobs runs all three.
    const bool wake = queue().jobs.empty();
    queue().jobs.push_back(std::move(job));
    if (wake)
        PostMessageW(queue().window, RUN_JOBS, 0, 0);
}

}  // namespace kelmor::framework::win32
