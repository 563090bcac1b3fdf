#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Files that make_seeds.py made with the real tools (minisign, the publishing scripts).
namespace kelmor::fuzz {

inline std::string fixture(std::string_view name) {
    const std::string path = std::string(KELMOR_FUZZ_FIXTURES) + "/" + std::string(name);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "missing fixture %s\n", path.c_str());
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The text without its final line feed (fixtures are files ending in one).
inline std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace kelmor::fuzz
