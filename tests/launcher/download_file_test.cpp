// The download file on the machine in memory: it is created through the machine, so a machine that
// refuses new files refuses the download, and what the task hands over arrives in that file.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "framework/runtime.hpp"
#include "launcher/download_file.hpp"
#include "memory_machine.hpp"

namespace kelmor::launcher {
namespace {

namespace fs = std::filesystem;

class DownloadFileInMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::optional<fs::path> created = machine_.create_temp_folder("kelmor-download-file-");
        ASSERT_TRUE(created);
        folder_ = *created;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Creates the file, writes the chunks one after the other and closes it; false when it was
    // not created or a write failed.
    bool download(const fs::path& path, std::vector<std::string> chunks) {
        auto task = [&]() -> asio::awaitable<bool> {
            auto file = co_await DownloadFile::create(machine_, runtime_.blocking(), path);
            if (!file) {
                co_return false;
            }
            bool written = true;
            for (std::string& chunk : chunks) {
                written = written && (co_await file->write(std::move(chunk))).has_value();
            }
            written = written && co_await file->flush();
            co_await file->close();
            co_return written;
        };
        return asio::co_spawn(runtime_.workers(), task(), asio::use_future).get();
    }

    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    testing::MemoryMachine machine_{fs::temp_directory_path()};
    framework::Runtime runtime_{2, 2};
    fs::path folder_;
};

TEST_F(DownloadFileInMemory, TheFileIsTheMachinesNewFile) {
    const fs::path path = folder_ / "quib-setup.exe";
    ASSERT_TRUE(download(path, {"MZ", " stand-in", " installer"}));
    EXPECT_EQ(machine_.new_files(), std::vector<fs::path>{path});
    EXPECT_EQ(content(path), "MZ stand-in installer");
}

TEST_F(DownloadFileInMemory, AFileTheMachineRefusesIsNoDownload) {
    machine_.refuse_new_files(true);
    const fs::path path = folder_ / "quib-setup.exe";
    EXPECT_FALSE(download(path, {"MZ"}));
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kelmor::launcher
