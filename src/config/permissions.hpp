#pragma once
#include <span>
#include <string_view>

#include "config/app_context.hpp"
#include "framework/ipc.hpp"

namespace kelmor::config {

// The framework's own commands that the page may reach: the event subscription and its end.
inline constexpr std::string_view EVENT_LISTEN_COMMAND = framework::LISTEN_COMMAND;
inline constexpr std::string_view EVENT_UNLISTEN_COMMAND = framework::UNLISTEN_COMMAND;

// The framework's catalogue of the permissions of its built-in modules and its self-updater. None
// of them is granted to the page.
std::vector<Permission> framework_permission_catalogue();

}  // namespace kelmor::config
