// The private temporary folder of the POSIX back end: owner-only modes, no write through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/updater/platform.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;

TEST(PrivateTemp, FolderAndFilesAreTheOwnersAlone) {
    auto created = create_private_temp_folder(machine::system_machine());
    ASSERT_TRUE(created);
    TempFolder folder(*created);
    struct stat info {};
    ASSERT_EQ(::stat(folder.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fs::path file = folder.path() / "launcher-update.exe";
    ASSERT_TRUE(write_new_file(machine::system_machine(), file, "MZ bytes"));
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::file_size(file), 8u);

    // A file of that name already there (or a link planted in its place) is never written through.
    auto again = write_new_file(machine::system_machine(), file, "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::io);
    fs::create_symlink("/nonexistent-target", folder.path() / "planted.exe");
    EXPECT_FALSE(write_new_file(machine::system_machine(), folder.path() / "planted.exe", "x"));
}

}  // namespace
}  // namespace kelmor::framework::updater
