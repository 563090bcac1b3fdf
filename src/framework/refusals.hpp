#pragma once
#include <string>
#include <string_view>

// The framework's own English refusal texts, the same for every program built on it.
namespace kelmor::framework {

// "Command {} not found": a program command that no handler took.
inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// "Command {} not allowed by ACL": refused by the access rules or by the origin check.
inline std::string command_not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

// "invalid args `{}` for command `{}`: {}": an argument the command's reader could not take.
inline std::string invalid_args(std::string_view key, std::string_view command,
                                std::string_view error) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(error);
}

// "command {} missing required key {}": the reader's error text for an absent key.
inline std::string missing_required_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace kelmor::framework
