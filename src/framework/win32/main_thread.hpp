#pragma once
#include <functional>

namespace kelmor::framework::win32 {

// Runs jobs of other threads on the thread that runs the windows' message loop: each posted job
// runs there, in order, from the loop's message dispatch.
class MainThread {
  public:
    // Attaches to the calling thread; jobs posted before attach() or after detach() are dropped.
    static void attach();
    static void detach();
    // From any thread. Jobs that are dropped are destroyed on the posting thread.
    static void post(std::function<void()> job);
};

}  // namespace kelmor::framework::win32
