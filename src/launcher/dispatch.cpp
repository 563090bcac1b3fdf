/*
 * Routes page commands by name into detached coroutines on the worker pool, checks their JSON
 * arguments, runs the matching body and answers the call's responder once. dispatch_command picks
 * the Command, command_task parses the argument text, run_body reads each key and awaits the body,
 * and answer turns the resulting Answer into resolve or reject. Argument errors carry the
 * framework's English refusal texts; body failures carry the base::Message text. The call is moved
 * into the task, so its responder and name live as long as that task does.
 */
#include "launcher/dispatch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_string.hpp"
#include "catalog/product_json.hpp"
#include "framework/app_handle.hpp"
#include "framework/command.hpp"
#include "framework/refusals.hpp"
#include "launcher/commands.hpp"
#include "launcher/records.hpp"
#include "launcher/state.hpp"

namespace kelmor::launcher {
namespace {

using Json = nlohmann::json;

// The five accepted commands; launcher_update is taken only while the state has a body for it.
enum class Command { library, install, uninstall, start, launcher_update };

// Exact, case-sensitive; the length decides first, so most names are refused after one compare.
std::optional<Command> command_named(std::string_view name) {
    // Example: "install" has size 7, so it is compared with "library" and then "install"; a
    // 6-character name goes to default and is refused without any string compare.
    switch (name.size()) {
        case 5:
            if (name == "start")
                return Command::start;
            break;
        case 7:
            if (name == "library")
                return Command::library;
            if (name == "install")
                return Command::install;
            break;
        case 9:
            if (name == "uninstall")
                return Command::uninstall;
            break;
        case 15:
            if (name == "launcher_update")
                return Command::launcher_update;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// What the reader found instead of the expected value, in the reader's own words.
std::string found_text(const Json& value) {
    // Examples: true gives boolean `true`, 3 gives integer `3`, "x" gives string "x" with dump's
    // quotes, and an array gives sequence without its content.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// The page's argument object. Anything that is not a JSON object has no keys.
Json parse_args(const std::string& text) {
    // With exceptions turned off, text that is not valid JSON becomes a discarded value instead of
    // throwing; that value, like an array or a number, is not an object and becomes an empty
    // object, so every key read then reports a missing key.
    Json args = Json::parse(text, nullptr, false);
    return args.is_object() ? args : Json::object();
}

std::expected<bool, std::string> read_bool(const Json& args, std::string_view command,
                                           std::string_view key) {
    // A key that is present with the value null counts as a wrong type, not a missing key: the
    // refusal says invalid type: null, expected a boolean.
    auto it = args.find(key);
    if (it == args.end()) {
        return std::unexpected(
            framework::invalid_args(key, command, framework::missing_required_key(command, key)));
    }
    if (!it->is_boolean()) {
        return std::unexpected(framework::invalid_args(
            key, command, "invalid type: " + found_text(*it) + ", expected a boolean"));
    }
    return it->get<bool>();
}

std::expected<catalog::Product, std::string> read_product(const Json& args,
                                                          std::string_view command) {
    constexpr std::string_view key = "product";
    auto product = catalog::product_command_arg(args);
    if (!product) {
        const catalog::ArgError& error = product.error();
        // Only an absent key uses the framework's missing-key text; any other problem passes on
        // the reader's own reason, under the same "product" key.
        return std::unexpected(framework::invalid_args(
            key, command,
            error.missing_key ? framework::missing_required_key(command, key) : error.reason));
    }
    return *product;
}

// A body's answer: the result's JSON text, or the text the call is rejected with, which the page
// gets as a JSON string: the framework's English refusal of the arguments, or the body's German
// message.
using Answer = std::expected<std::string, std::string>;

// A body failure leaves as its plain message text; answer later wraps it as a JSON string.
std::unexpected<std::string> rejected(const base::Message& message) {
    return std::unexpected(message.text());
}

// Answers the call exactly once.
void answer(framework::Responder& responder, Answer result) {
    // A success text is already JSON and is resolved as it is; an error text is plain and is
    // turned into a JSON string literal, so the page always receives a string on rejection.
    if (result) {
        responder.resolve(std::move(*result));
    } else {
        responder.reject(base::json_string(result.error()));
    }
}

// For the three bodies that return nothing: success answers with the JSON text null, failure
// rejects with the message.
Answer null_answer(const base::Result<void>& result) {
    if (!result) {
        return rejected(result.error());
    }
    return std::string("null");
}

asio::awaitable<Answer> run_body(Command command, const Json& args, Launcher& state,
                                 framework::AppHandle& app, std::string_view name) {
    // Each case reads its argument before awaiting its body, so a bad argument rejects the call
    // without running the body at all.
    switch (command) {
        case Command::library: {
            auto refresh = read_bool(args, name, "refresh");
            if (!refresh)
                co_return std::unexpected(std::move(refresh.error()));
            co_return library_response(co_await library_command(state, *refresh));
        }
        case Command::install: {
            auto product = read_product(args, name);
            if (!product)
                co_return std::unexpected(std::move(product.error()));
            co_return null_answer(co_await install_command(state, app, *product));
        }
        case Command::uninstall: {
            auto product = read_product(args, name);
            if (!product)
                co_return std::unexpected(std::move(product.error()));
            co_return null_answer(co_await uninstall_command(state, app.runtime(), *product));
        }
        case Command::start: {
            auto product = read_product(args, name);
            if (!product)
                co_return std::unexpected(std::move(product.error()));
            co_return null_answer(co_await start_command(state, *product));
        }
        case Command::launcher_update: {
            auto install = read_bool(args, name, "install");
            if (!install)
                co_return std::unexpected(std::move(install.error()));
            // launcher_update is a callable held by the state and is given that same state;
            // dispatch_command refuses this command while the callable is empty.
            auto offered = co_await state.launcher_update(state, app, *install);
            if (!offered)
                co_return rejected(offered.error());
            // Two layers: the outer failure becomes a rejection, an empty inner optional answers
            // null, and a held value is sent as a JSON string.
            co_return *offered ? base::json_string(**offered) : std::string("null");
        }
    }
    // Reached only if the command holds a value outside the enum, since every listed case returns
    // above.
    co_return std::unexpected(std::string("unknown command"));
}

asio::awaitable<void> command_task(Command command, framework::CommandCall call, Launcher& state,
                                   framework::AppHandle& app) {
    // args lives in this coroutine frame, so the reference that run_body receives stays valid
    // across all its suspensions.
    const Json args = parse_args(call.args_json);
    // The single answer for the call, given only after the body has finished.
    answer(*call.responder, co_await run_body(command, args, state, app, call.name));
}

}  // namespace

bool dispatch_command(framework::CommandCall& call, Launcher& state, framework::AppHandle& app) {
    const auto command = command_named(call.name);
    // The name is checked before anything is moved, so a refused call stays intact for whichever
    // handler comes next.
    if (!command || (*command == Command::launcher_update && !state.launcher_update)) {
        return false;
    }
    // co_spawn queues the task on the worker pool and returns at once; detached discards the
    // task's completion, so nothing is reported back here.
    asio::co_spawn(app.runtime().workers(), command_task(*command, std::move(call), state, app),
                   asio::detached);
    return true;
}

}  // namespace kelmor::launcher
