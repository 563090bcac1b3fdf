#pragma once
#include <functional>

namespace kelmor::framework::gtk {

// Runs `job` on the GTK main thread: at once when called there, else queued to its main context.
// The application holds that context for the whole run, so a queued job never runs on the caller's
// thread.
void post_to_main(std::function<void()> job);

}  // namespace kelmor::framework::gtk
