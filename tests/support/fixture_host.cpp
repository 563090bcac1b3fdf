/*
 * Writes and reads whole files in binary mode for the test fixtures. write_file creates any
 * missing parent folders, replaces earlier content and throws when the flush fails, and read_file
 * returns empty text for a file it cannot open.
 */
#include "fixture_host.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelmor::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelmor::testing
