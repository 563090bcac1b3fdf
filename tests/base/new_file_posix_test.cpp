// New private files on POSIX: created only where nothing of that name is (a link included, whether
// it leads anywhere or not), the owner's alone and executable, the content written whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/new_file.hpp"
#include "existing_entries.hpp"
#include "fixture_host.hpp"

namespace kelmor::base {
namespace {

namespace fs = std::filesystem;

class NewFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place and creates the folder with owner-only permissions,
        // so each test gets its own empty folder.
        std::string pattern = (fs::temp_directory_path() / "kelmor-new-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(NewFileTest, IsTheOwnersAloneAndHoldsEveryByte) {
    const fs::path path = folder_ / "setup.exe";
    // The content is "MZ", 70000 bytes and "end", 70005 bytes in all. The markers at both ends
    // show that neither the start nor the tail is lost.
    const std::string content = "MZ" + std::string(70000, 'x') + "end";
    auto file = NewFile::create(path, NewFileAccess::owner_only);
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_TRUE(file->write_all(content));
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(file->close()) << "closing again does nothing";

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, so 0700 means
    // read, write and execute for the owner and none of the special bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(kelmor::testing::read_file(path), content);
}

TEST_F(NewFileTest, AnExistingEntryIsRefusedAndLeftUntouched) {
    const auto make_link = [](const fs::path& path, const fs::path& target) {
        fs::create_symlink(target, path);
    };
    testing::expect_existing_entries_refused(folder_, make_link, [](const fs::path& path) {
        // Both access modes are tried on each existing entry. The callback returns true if either
        // mode creates a file, and every refusal must be EEXIST.
        for (const NewFileAccess access : {NewFileAccess::owner_only, NewFileAccess::from_folder}) {
            auto file = NewFile::create(path, access);
            if (file)
                return true;
            EXPECT_EQ(file.error(), std::error_code(EEXIST, std::generic_category()));
        }
        return false;
    });
}

}  // namespace
}  // namespace kelmor::base
