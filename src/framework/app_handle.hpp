#pragma once
#include <memory>
#include <string_view>
#include <utility>

#include "framework/event_sink.hpp"
#include "framework/runtime.hpp"

namespace kelmor::framework {

namespace updater {
struct Registration;
}

// A window of the application as callbacks on the main thread see it. Each operation returns false
// when it did not take effect; callers that may ignore that do.
class WindowHandle {
  public:
    virtual ~WindowHandle();
    virtual bool show() = 0;
    virtual bool unminimize() = 0;
    virtual bool set_focus() = 0;
};

// What commands and callbacks get as `app`. events() and runtime() may be used from any thread;
// get_window() only on the main thread (the single-instance callback runs there).
class AppHandle {
  public:
    virtual ~AppHandle();
    virtual EventSink& events() = 0;
    virtual Runtime& runtime() = 0;
    // The window with this exact label, or nullptr.
    virtual WindowHandle* get_window(std::string_view label) = 0;

    // The self-updater's registration (updater::register_updater), made once at start-up before
    // any command runs and only read afterwards.
    void set_updater_registration(std::shared_ptr<const updater::Registration> registration) {
        updater_registration_ = std::move(registration);
    }
    const std::shared_ptr<const updater::Registration>& updater_registration() const {
        return updater_registration_;
    }

  private:
    std::shared_ptr<const updater::Registration> updater_registration_;
};

}  // namespace kelmor::framework
