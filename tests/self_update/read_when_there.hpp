#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kelmor::testing {

// The bytes of a file that a stand-in installer writes once it runs, after the process that
// started it has ended: waits up to a minute (the machine may be busy) for the file to appear;
// empty when it does not.
inline std::string read_when_there(const std::filesystem::path& path) {
    for (int i = 0; i < 2400 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kelmor::testing
