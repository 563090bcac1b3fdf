/*
 * Parses bridge messages from a web view, checks their call key and routes each call either to the
 * framework's event commands or to the program's handler, answering through a Responder.
 * receive_page_message is the entry point. It picks the key by origin; read_page_call then checks
 * the JSON shape and the key, and route_call applies the access rules and the origin check. The
 * listen and unlisten commands change a page's EventSubscriptions, which wants reads. reply_ok,
 * reply_err and event_script build the texts the host sends back to the page.
 */
#include "framework/ipc.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/json_string.hpp"
#include "framework/bridge_script.hpp"
#include "framework/refusals.hpp"

namespace kelmor::framework {
namespace {

using nlohmann::json;

// Every byte is compared wherever the first difference lies, so the time taken depends only on the
// length; a length mismatch returns at once.
bool same_key(std::string_view given, std::string_view key) {
    if (given.size() != key.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

void reject_text(Responder& responder, std::string_view text) {
    // The refusal is sent as a JSON string literal, so the page's promise rejects with that text.
    responder.reject(base::json_string(text));
}

// Reads {"event": <string>, <id_key>: <unsigned>} of the event commands.
std::optional<std::pair<std::string, std::uint64_t>> read_event_args(const PageCall& call,
                                                                     std::string_view id_key,
                                                                     Responder& responder) {
    // Parsing does not throw: malformed text gives a discarded value, which is not an object and
    // is refused below.
    const json args = json::parse(call.args_json, nullptr, false);
    // Names the offending key. For example, listen without "handler" yields "invalid args
    // `handler` for command `framework:event|listen`: command framework:event|listen missing
    // required key handler".
    const auto refuse = [&](std::string_view key, std::string_view error) {
        reject_text(responder, invalid_args(key, call.command, error));
        return std::nullopt;
    };
    if (!args.is_object())
        return refuse("event", "expected an argument object");
    const auto event = args.find("event");
    if (event == args.end())
        return refuse("event", missing_required_key(call.command, "event"));
    if (!event->is_string())
        return refuse("event", "expected a string");
    const auto id = args.find(std::string(id_key));
    if (id == args.end())
        return refuse(id_key, missing_required_key(call.command, id_key));
    // Negative or fractional ids, and numbers written as strings, are refused.
    if (!id->is_number_unsigned())
        return refuse(id_key, "expected an unsigned integer");
    return std::pair{event->get<std::string>(), id->get<std::uint64_t>()};
}

void run_framework_command(const PageCall& call, EventSubscriptions& subscriptions,
                           Responder& responder) {
    if (call.command == LISTEN_COMMAND) {
        const auto args = read_event_args(call, "handler", responder);
        if (!args)
            return;
        // A repeated handler id replaces its old subscription, and listen resolves with that id as
        // a JSON number.
        subscriptions.add(args->second, args->first);
        responder.resolve(std::to_string(args->second));
    } else if (call.command == UNLISTEN_COMMAND) {
        const auto args = read_event_args(call, "eventId", responder);
        if (!args)
            return;
        subscriptions.remove(args->second);
        // Unlisten answers null even when no subscription had that id.
        responder.resolve("null");
    } else {
        // Any other name under the framework prefix is unknown.
        reject_text(responder, command_not_found(call.command));
    }
}

std::string envelope(std::string_view member, std::string_view value,
                     std::optional<std::uint64_t> id) {
    std::string text = "{";
    // For example, member "ok", value "1" and id 7 give {"id":7,"ok":1}, and without an id
    // {"ok":1}; the value is inserted unchanged, so it must already be JSON.
    if (id)
        text += "\"id\":" + std::to_string(*id) + ",";
    return text + "\"" + std::string(member) + "\":" + std::string(value) + "}";
}

}  // namespace

bool is_private_origin_uri(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin))
        return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<PageCall> read_page_call(std::string_view message, std::string_view key) {
    const json parsed = json::parse(message, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    const auto given = parsed.find("key");
    const auto command = parsed.find("command");
    const auto args = parsed.find("args");
    // The key is checked before anything else, so a message without the right key is dropped
    // before its command is looked at.
    if (given == parsed.end() || !given->is_string() ||
        !same_key(given->get_ref<const std::string&>(), key))
        return std::nullopt;
    // args may be any JSON value; dump re-serialises it compactly rather than keeping the page's
    // own text.
    if (command == parsed.end() || !command->is_string() || args == parsed.end())
        return std::nullopt;
    PageCall call{command->get<std::string>(), args->dump(), std::nullopt};
    // An id is optional, but when present it must be an unsigned integer, or the whole message is
    // dropped.
    if (const auto id = parsed.find("id"); id != parsed.end()) {
        if (!id->is_number_unsigned())
            return std::nullopt;
        call.id = id->get<std::uint64_t>();
    }
    return call;
}

std::string reply_ok(std::string_view value, std::optional<std::uint64_t> id) {
    return envelope("ok", value, id);
}

std::string reply_err(std::string_view value, std::optional<std::uint64_t> id) {
    return envelope("err", value, id);
}

std::optional<std::string> event_script(std::string_view event, std::string_view payload_json) {
    // accept checks, without throwing, that the text is exactly one JSON value, so the parse below
    // cannot fail.
    if (!json::accept(payload_json))
        return std::nullopt;
    // Re-serialised, so only the parsed value reaches the script text.
    const std::string payload = json::parse(payload_json).dump();
    // The call is guarded so that a page without the emit hook ignores the event, and the event
    // name goes in as a JSON string literal.
    return "window.__KELMOR_HOST_EMIT__ && window.__KELMOR_HOST_EMIT__(" +
           base::json_string(event) + "," + payload + ");";
}

void EventSubscriptions::add(std::uint64_t id, std::string event) {
    // Removing first keeps ids unique: adding id 3 twice leaves one entry, holding the later
    // event.
    remove(id);
    entries_.emplace_back(id, std::move(event));
}

void EventSubscriptions::remove(std::uint64_t id) {
    std::erase_if(entries_, [id](const auto& entry) { return entry.first == id; });
}

bool EventSubscriptions::wants(std::string_view event) const {
    // True when at least one subscription names this event, however many do.
    return std::ranges::any_of(entries_,
                               [event](const auto& entry) { return entry.second == event; });
}

void route_call(PageCall call, const Caller& caller, std::span<const AllowedCommand> rules,
                const CommandHandler& handler, EventSubscriptions& subscriptions,
                std::shared_ptr<Responder> responder) {
    // Framework commands pass only through the access rules for this caller, while program
    // commands need the private origin below.
    if (call.command.starts_with(FRAMEWORK_NAMESPACE)) {
        if (!command_allowed(rules, call.command, caller))
            return reject_text(*responder, command_not_allowed(call.command));
        return run_framework_command(call, subscriptions, *responder);
    }
    if (!caller.local_origin)
        return reject_text(*responder, command_not_allowed(call.command));
    // The name is copied before call.command is moved out, for the not-found text.
    const std::string name = call.command;
    CommandCall command{std::move(call.command), std::move(call.args_json), responder};
    // A missing handler, or one that returns false, means not found; a handler that returns true
    // answers later through the shared responder.
    if (!handler || !handler(command))
        reject_text(*responder, command_not_found(name));
}

bool receive_page_message(
    std::string_view message, const BridgeSource& source,
    const std::function<std::shared_ptr<Responder>(const PageCall&)>& make_responder) {
    // Only documents of the private origin hold the key; the bridge of any other document calls
    // with an empty one, and its calls are refused as coming from elsewhere.
    const std::string_view key = source.private_origin ? call_key() : std::string_view{};
    std::optional<PageCall> call = read_page_call(message, key);
    if (!call) {
        std::fprintf(stderr, "kelmor: dropped a host bridge call without a valid call key\n");
        return false;
    }
    // source.window fills both of the caller's label fields, since a window and its web view share
    // one label.
    const Caller caller{source.private_origin, source.window, source.window};
    // The responder is made before routing, so refused calls are answered through it too.
    std::shared_ptr<Responder> responder = make_responder(*call);
    // A source without a handler gets an empty CommandHandler, which route_call answers as not
    // found.
    static const CommandHandler no_handler;
    route_call(std::move(*call), caller, source.rules,
               source.handler ? *source.handler : no_handler, *source.subscriptions,
               std::move(responder));
    return true;
}

}  // namespace kelmor::framework
