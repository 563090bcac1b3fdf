#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kelmor::testing {

// The bytes of a file that a stand-in installer writes once it runs, after the process that
// started it has ended: waits up to a minute (the machine may be busy) for the file to appear and
// open; empty when it does not. Wine may refuse the open for a moment after the rename that
// publishes the file, so a refused open is tried again on the next look.
inline std::string read_when_there(const std::filesystem::path& path) {
    for (int i = 0; i < 2400; ++i) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            return {std::istreambuf_iterator<char>(in), {}};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

}  // namespace kelmor::testing
