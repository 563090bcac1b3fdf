#pragma once
#include <memory>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/event_sink.hpp"
#include "framework/runtime.hpp"

namespace kelmor::framework {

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

    // What a facility set up on the application keeps for the run (the self-updater its
    // registration), one value per type: set once at start-up before any command runs and only
    // read afterwards. The facility's own header names the type, so the dependency shows there.
    template <class T>
    void set_facility_state(std::shared_ptr<const T> value) {
        for (auto& [type, held] : facility_states_) {
            if (type == typeid(T)) {
                held = std::move(value);
                return;
            }
        }
        facility_states_.emplace_back(typeid(T), std::move(value));
    }
    // The value of type T that a facility set, or nullptr.
    template <class T>
    std::shared_ptr<const T> facility_state() const {
        for (const auto& [type, held] : facility_states_) {
            if (type == typeid(T)) {
                return std::static_pointer_cast<const T>(held);
            }
        }
        return nullptr;
    }

  private:
    std::vector<std::pair<std::type_index, std::shared_ptr<const void>>> facility_states_;
};

}  // namespace kelmor::framework
