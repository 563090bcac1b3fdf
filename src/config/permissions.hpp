#pragma once
#include <string_view>

#include "framework/ipc.hpp"

namespace kelmor::config {

// The framework's own commands that the page may reach: the event subscription and its end.
inline constexpr std::string_view EVENT_LISTEN_COMMAND = framework::LISTEN_COMMAND;
inline constexpr std::string_view EVENT_UNLISTEN_COMMAND = framework::UNLISTEN_COMMAND;

}  // namespace kelmor::config
