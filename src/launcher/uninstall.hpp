#pragma once
#include <chrono>

namespace kelmor {

// After the uninstaller ended successfully, the registration is looked up at most this often ...
inline constexpr int UNINSTALL_WAIT_ROUNDS = 50;
// ... with this pause after each lookup that still finds the product.
inline constexpr std::chrono::milliseconds UNINSTALL_WAIT_INTERVAL{100};

}  // namespace kelmor
