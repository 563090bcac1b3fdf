#pragma once
#include <string>

namespace kelmor::config {

// The self-updater's page script: when the host bridge exists, it offers the self-updater's page
// interface beside it. The page itself updates through the command `launcher_update`.
std::string updater_script();

}  // namespace kelmor::config
