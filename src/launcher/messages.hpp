#pragma once
#include <string_view>

// Every German sentence that the launcher service hands to the user, byte for byte.
namespace kelmor::launcher_messages {

// A long action was asked for while another one runs.
inline constexpr std::string_view busy = "Eine andere Aktion läuft.";
static_assert(busy.size() == 26);

// Answer of a command whose body is not built into this program yet.
inline constexpr std::string_view not_available = "Diese Aktion ist noch nicht verfügbar.";

}  // namespace kelmor::launcher_messages
