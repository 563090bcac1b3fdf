#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/access.hpp"
#include "framework/bridge_script.hpp"
#include "framework/command.hpp"

// The GTK-free half of the host bridge: reading the page's messages, routing a call to the
// framework's own commands or to the program's handler, and the answer and event texts.
namespace kelmor::framework {

// Names of the framework's own commands start with this; everything else is a program command.
inline constexpr std::string_view FRAMEWORK_NAMESPACE = "framework:";
inline constexpr std::string_view LISTEN_COMMAND = "framework:event|listen";
inline constexpr std::string_view UNLISTEN_COMMAND = "framework:event|unlisten";

// Whether `uri` is a document of the private origin: exactly `origin`, followed by nothing or by a
// path, query or fragment (no port, no user, no longer host name).
bool is_private_origin_uri(std::string_view uri, std::string_view origin = PRIVATE_ORIGIN);

// One message of the bridge script: {"key": <call key>, "command": <name>, "args": <object>}, and
// on a channel without answers of its own (WebView2's) "id": the call's number for its answer.
struct PageCall {
    std::string command;
    std::string args_json;
    std::optional<std::uint64_t> id;
};

// The call in `message`, or nothing when the message is malformed or does not carry `key`.
std::optional<PageCall> read_page_call(std::string_view message, std::string_view key);

// The bridge's answer envelopes: the promise resolves with `ok` or rejects with `err`; `id` names
// the call where the channel needs it.
std::string reply_ok(std::string_view json, std::optional<std::uint64_t> id = std::nullopt);
std::string reply_err(std::string_view json, std::optional<std::uint64_t> id = std::nullopt);

// The script that hands one event to the page's listeners, or nothing when `payload_json` is not a
// single JSON value (so that no other text can reach the page as code).
std::optional<std::string> event_script(std::string_view event, std::string_view payload_json);

// The events one page has subscribed to; cleared whenever the web view commits a new document.
class EventSubscriptions {
  public:
    void add(std::uint64_t id, std::string event);
    void remove(std::uint64_t id);
    bool wants(std::string_view event) const;
    void clear() { entries_.clear(); }

  private:
    std::vector<std::pair<std::uint64_t, std::string>> entries_;
};

// Routes a call that carried the right key: the framework's own commands through the access rules,
// program commands from the private origin to `handler`, everything else refused. Answers through
// `responder` unless the handler took the call.
void route_call(PageCall call, const Caller& caller, std::span<const AllowedCommand> rules,
                const CommandHandler& handler, EventSubscriptions& subscriptions,
                std::shared_ptr<Responder> responder);

// What a host knows of the web view that a bridge message came through.
struct BridgeSource {
    // Whether the web view reports the sending document as one of the private origin.
    bool private_origin = false;
    std::string_view window;  // the window's label (also the web view's)
    std::span<const AllowedCommand> rules;
    const CommandHandler* handler = nullptr;
    EventSubscriptions* subscriptions = nullptr;
};

// One message of a web view's bridge channel: read with this start's key when the document is of
// the private origin (with the empty key of the keyless bridge elsewhere) and routed with an
// answer from `make_responder`. Returns false when it is dropped, malformed or without the right
// key (with a line on stderr): the host then leaves it unanswered.
bool receive_page_message(
    std::string_view message, const BridgeSource& source,
    const std::function<std::shared_ptr<Responder>(const PageCall&)>& make_responder);

}  // namespace kelmor::framework
