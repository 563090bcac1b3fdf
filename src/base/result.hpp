#pragma once
#include <expected>
#include <string>

namespace kelmor::base {

// A failure that reaches the user: one ready-to-show German sentence, carried unchanged from the
// point of failure to the page.
using Message = std::string;

template <typename T>
using Result = std::expected<T, Message>;

}  // namespace kelmor::base
