#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entry_name_cases.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/zip.hpp"
#include "zip_fixture.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;

using testing::make_zip;
using Entry = testing::ZipEntry;

class ZipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = create_private_temp_folder(machine::system_machine());
        ASSERT_TRUE(created);
        folder_ = std::make_unique<TempFolder>(*created);
        // A file beside the folder that a malicious archive would like to overwrite.
        outside_ = folder_->path().parent_path() / (folder_->path().filename().string() + "-x");
    }
    void TearDown() override { fs::remove(outside_); }
    const fs::path& folder() const { return folder_->path(); }

    std::unique_ptr<TempFolder> folder_;
    fs::path outside_;
};

TEST_F(ZipTest, UnpacksAndFindsTheInstaller) {
    std::string zip = make_zip({{"readme.txt", "hello"},
                                {"sub/", "", AE_IFDIR},
                                {"sub/other.exe", "MZ"},
                                {"setup.exe", "MZ installer"}});
    ASSERT_TRUE(extract_zip(zip, folder()));
    auto found = find_installer(folder());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.filename(), "setup.exe");
    EXPECT_EQ(found->second, InstallerKind::nsis);
    EXPECT_TRUE(fs::exists(folder() / "sub" / "other.exe"));
}

TEST_F(ZipTest, FindsAnMsiAndNothingWithoutAnInstaller) {
    ASSERT_TRUE(extract_zip(make_zip({{"package.msi", "x"}}), folder()));
    auto found = find_installer(folder());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, InstallerKind::msi);

    fs::remove(folder() / "package.msi");
    ASSERT_TRUE(extract_zip(make_zip({{"setup.EXE.txt", "x"}, {"dir/setup.exe", "MZ"}}), folder()));
    EXPECT_FALSE(find_installer(folder()));
}

TEST_F(ZipTest, RefusesEntriesThatLeaveTheFolder) {
    std::string escape = "../" + outside_.filename().string();
    const std::vector<std::vector<Entry>> archives{
        {{"setup.exe", "MZ"}, {escape, "MZ evil"}},
        {{"a/../../" + outside_.filename().string(), "MZ evil"}},
        {{outside_.string(), "MZ evil"}},
        {{"..\\evil.exe", "MZ evil"}},
        {{"C:\\evil.exe", "MZ evil"}},
        {{"link", "", AE_IFLNK, outside_.string()}},
        {{"link", "", AE_IFLNK, "setup.exe"}, {"setup.exe", "MZ"}},
    };
    for (const auto& entries : archives) {
        auto result = extract_zip(make_zip(entries), folder());
        ASSERT_FALSE(result) << entries.back().name;
        EXPECT_EQ(result.error().code, ErrorCode::archive);
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside_))) << entries.back().name;
    }
}

// "a/b.txt" cannot be unpacked below the file "a"; the refusal names the entry as the archive
// holds it, not the path it would have been written to. The destination path is longer than the
// library's first name buffer, so that replacing the name moves it whatever the temporary folder
// is.
TEST_F(ZipTest, RefusalNamesTheEntry) {
    const fs::path destination = folder() / std::string(64, 'd');
    fs::create_directory(destination);
    auto result = extract_zip(make_zip({{"a", "file"}, {"a/b.txt", "below a file"}}), destination);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::archive);
    EXPECT_TRUE(result.error().detail.starts_with("cannot unpack a/b.txt"))
        << result.error().detail;
}

// A path named twice refuses the archive, whatever the two entries are and however the name is
// spelt. The library by itself refuses only a second entry that has bytes to write: an empty file
// after a file or a folder of the same path (also a folder made for an earlier entry below it), or
// a folder after a file, it passes over and reports success (a folder then takes the empty file's
// mode).
TEST_F(ZipTest, RefusesAPathNamedTwice) {
    const std::vector<std::vector<Entry>> archives{
        {{"same.txt", "first"}, {"same.txt", "second"}},
        {{"empty.txt", "first"}, {"empty.txt", ""}},
        {{"a", ""}, {"a/", "", AE_IFDIR}},
        {{"b/", "", AE_IFDIR}, {"b", "file"}},
        {{"c/", "", AE_IFDIR}, {"c", ""}},
        {{"d/x.txt", "below d"}, {"d", ""}},
        {{"e.txt", "first"}, {"./e.txt", ""}},
        {{"f/g.txt", "first"}, {"f//g.txt", ""}},
        {{"h.txt", "first"}, {".", ""}},
        {{"./", "", AE_IFDIR}},
    };
    for (const auto& entries : archives) {
        auto result = extract_zip(make_zip(entries), folder());
        EXPECT_FALSE(result) << entries.front().name;
        if (!result) {
            EXPECT_EQ(result.error().code, ErrorCode::archive) << entries.front().name;
        }
    }
}

// Each name of the table in an archive of its own: a safe one unpacks to the path it spells, an
// unsafe one refuses the archive before anything is written.
TEST_F(ZipTest, UnpacksSafeNamesAndRefusesTheRest) {
    int number = 0;
    for (const auto& [name, safe] : testing::entry_name_cases) {
        if (name.empty()) {
            continue;  // no archive can hold it
        }
        SCOPED_TRACE('"' + std::string(name) + '"');
        const fs::path destination = folder() / std::to_string(++number);
        fs::create_directory(destination);
        const bool is_folder = name.ends_with('/');
        const std::string zip =
            make_zip({{std::string(name), is_folder ? "" : "MZ", is_folder ? AE_IFDIR : AE_IFREG}});
        auto result = extract_zip(zip, destination);
        if (safe) {
            ASSERT_TRUE(result) << result.error().detail;
            // A backslash separates: on Windows always, and libarchive reads a name without a
            // slash that way on every platform.
            std::u8string spelt(name.begin(), name.end());
            std::ranges::replace(spelt, u8'\\', u8'/');
            const fs::path unpacked = destination / fs::path(spelt);
            EXPECT_TRUE(is_folder ? fs::is_directory(unpacked) : fs::is_regular_file(unpacked));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, ErrorCode::archive);
            EXPECT_TRUE(fs::is_empty(destination));
        }
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
