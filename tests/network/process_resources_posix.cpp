// What this process holds open, read from /proc.
#include <filesystem>
#include <string_view>

#include "network_fixture.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

// An empty prefix counts every entry. Otherwise an entry counts only if its link target starts
// with the prefix, as in "socket:[12345]". Entries whose link cannot be read are skipped. The
// iterator's own descriptor on the folder can be among those counted.
std::size_t count_entries(const char* folder, std::string_view link_prefix) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (link_prefix.empty()) {
            ++count;
            continue;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(link_prefix))
            ++count;
    }
    return count;
}

}  // namespace

std::size_t open_descriptors() {
    return count_entries("/proc/self/fd", {});
}
std::size_t open_sockets() {
    return count_entries("/proc/self/fd", "socket:");
}
std::size_t thread_count() {
    return count_entries("/proc/self/task", {});
}

// Compares the link target with the path exactly, with no canonical form, so the same file written
// another way does not match.
bool open_here(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file)
            return true;
    }
    return false;
}

}  // namespace kelmor::testing
