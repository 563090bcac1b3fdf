#pragma once
// The entries that creating a new file must refuse and leave as they were, for the tests of each
// platform's new private files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kelmor::testing {

// Lays out, one after the other in `folder`, a file, a link to a file, a dangling link and a
// folder at a path, and expects `create(path)` to fail on each and to leave the entry, and a file
// a link points at, as they were. `make_link(path, target)` makes the platform's symbolic link.
inline void expect_existing_entries_refused(
    const std::filesystem::path& folder,
    const std::function<void(const std::filesystem::path& path,
                             const std::filesystem::path& target)>& make_link,
    const std::function<bool(const std::filesystem::path& path)>& create) {
    namespace fs = std::filesystem;
    const auto read_file = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    struct Case {
        const char* name;
        // Lays out the entry at `path`; `target` is a file a link may point at.
        std::function<void(const fs::path& path, const fs::path& target)> make;
        bool target_exists;
    };
    const std::vector<Case> cases{
        {"file",
         [](const fs::path& path, const fs::path&) {
             std::ofstream(path, std::ios::binary) << "old";
         },
         false},
        {"link to a file",
         [&](const fs::path& path, const fs::path& target) {
             std::ofstream(target, std::ios::binary) << "old";
             make_link(path, target);
         },
         true},
        {"dangling link", make_link, false},
        {"folder", [](const fs::path& path, const fs::path&) { fs::create_directory(path); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names of their own: Wine may leave a link behind that it cannot remove.
        const fs::path path = folder / (std::string(c.name) + " setup.exe");
        const fs::path target = folder / (std::string(c.name) + " target.exe");
        c.make(path, target);
        const std::string before = fs::is_regular_file(path) ? read_file(path) : "";
        EXPECT_FALSE(create(path));
        EXPECT_EQ(fs::is_regular_file(path) ? read_file(path) : "", before);
        EXPECT_EQ(fs::exists(target), c.target_exists);
        if (c.target_exists) {
            EXPECT_EQ(read_file(target), "old");
        }
    }
}

}  // namespace kelmor::testing
