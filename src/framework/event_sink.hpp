#pragma once
#include <string>
#include <string_view>

namespace kelmor::framework {

// Where native code sends events for the page. The window's implementation delivers them to every
// web view; tests use a recording sink. `payload_json` is already serialised JSON.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // Returns false when the event could not be sent; callers that may ignore that do.
    virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace kelmor::framework
