#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace kelmor::base {

// A failure that reaches the user: one ready-to-show German sentence, carried unchanged from the
// point of failure to the page.
using Message = std::string;

template <typename T>
using Result = std::expected<T, Message>;

// The failure carrying `message`, for `return fail(...)` in a function that returns a Result.
inline std::unexpected<Message> fail(std::string_view message) {
    return std::unexpected(Message(message));
}

}  // namespace kelmor::base
