#pragma once
#include <chrono>

namespace kelmor::launcher {

// How the uninstall command waits for Windows to drop the registration after the uninstaller ended
// successfully: the registration is looked up at most `checks` times, with a pause of `interval`
// after each lookup that still finds the product.
struct UninstallWait {
    int checks = 50;
    std::chrono::milliseconds interval{100};
};

}  // namespace kelmor::launcher
