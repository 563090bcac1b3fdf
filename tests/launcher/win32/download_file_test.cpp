// The download file under Wine: created new (an existing file or link at the path is refused and
// left as it was), its access list naming the user alone, the content written in chunks; and the
// download folder's access list.
// Asio (through launcher/download_file.hpp) needs Winsock 2 before windows.h.
#include <winsock2.h>

#include <gtest/gtest.h>
#include <windows.h>
// aclapi.h needs the types of windows.h.
#include <aclapi.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "existing_entries.hpp"
#include "fixture_host.hpp"
#include "launcher/download_file.hpp"
#include "machine/file_system.hpp"

namespace kelmor {
namespace {

namespace fs = std::filesystem;

// A symbolic link at `path` to `target`. Wine's CreateSymbolicLinkW makes none (and says it did),
// so the link is a Unix one made by ln on the Linux side, which Wine's file calls see as a link.
void make_link(const fs::path& path, const fs::path& target) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    ASSERT_NE(unix_name, nullptr);
    auto unix_path = [&](const fs::path& p) {
        // The folder exists; the name in it need not.
        char* folder = unix_name(p.parent_path().c_str());
        std::string name = std::string(folder) + "/" + p.filename().string();
        HeapFree(GetProcessHeap(), 0, folder);
        return name;
    };
    std::wstring command = L"ln -s \"" + fs::path(unix_path(target)).wstring() + L"\" \"" +
                           fs::path(unix_path(path)).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 100 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
                    GetLastError() == ERROR_FILE_NOT_FOUND && fs::exists(target);
         ++i)
        Sleep(10);
}

class DownloadFileWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kelmor-download-file-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(GetTickCount64()));
        fs::create_directories(folder_);
    }
    // One level deep, without std::filesystem::remove_all, which spins on a dangling Unix link
    // under Wine.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder_, ignored))
            if (!RemoveDirectoryW(entry.path().c_str()))
                DeleteFileW(entry.path().c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Runs `body` as a task on an io_context, with a pool of two threads as the blocking pool.
    template <typename Result>
    Result run(std::function<asio::awaitable<Result>(asio::any_io_executor)> body) {
        asio::io_context context;
        asio::thread_pool blocking(2);
        auto future = asio::co_spawn(context, body(blocking.get_executor()), asio::use_future);
        context.run();
        blocking.join();
        return future.get();
    }

    bool create_writes_and_closes(const fs::path& path, std::vector<std::string> chunks) {
        return run<bool>([&](asio::any_io_executor blocking) -> asio::awaitable<bool> {
            auto file =
                co_await launcher::DownloadFile::create(machine::system_machine(), blocking, path);
            if (!file)
                co_return false;
            for (auto& chunk : chunks)
                if (!co_await file->write(chunk))
                    co_return false;
            const bool flushed = co_await file->flush();
            co_await file->close();
            co_return flushed;
        });
    }

    fs::path folder_;
};

TEST_F(DownloadFileWin32Test, ContentArrivesInChunksAndTheFileIsClosed) {
    const fs::path path = folder_ / "setup.exe";
    const std::vector<std::string> chunks{"MZ", std::string(70000, 'x'), "", "end"};
    ASSERT_TRUE(create_writes_and_closes(path, chunks));
    EXPECT_EQ(kelmor::testing::read_file(path), "MZ" + std::string(70000, 'x') + "end");
    // Closed: the file can be opened with no sharing at all, as the installer start would.
    HANDLE again = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// While the download is written, the user's other programs (a virus scanner, an explorer window)
// may open it for reading, writing and deleting.
TEST_F(DownloadFileWin32Test, OthersMayOpenItWhileItIsWritten) {
    const fs::path path = folder_ / "setup.exe";
    struct Opened {
        DWORD error = 0;
        std::string content;
    };
    const std::vector<Opened> opened = run<std::vector<Opened>>(
        [&](asio::any_io_executor blocking) -> asio::awaitable<std::vector<Opened>> {
            std::vector<Opened> seen;
            auto file =
                co_await launcher::DownloadFile::create(machine::system_machine(), blocking, path);
            if (!file || !co_await file->write("MZ") || !co_await file->flush())
                co_return seen;
            const DWORD accesses[] = {GENERIC_READ, GENERIC_READ | GENERIC_WRITE, DELETE};
            for (DWORD access : accesses) {
                HANDLE other = CreateFileW(path.c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                Opened result{other == INVALID_HANDLE_VALUE ? GetLastError() : 0, {}};
                if (other != INVALID_HANDLE_VALUE) {
                    char buffer[16];
                    DWORD read = 0;
                    if ((access & GENERIC_READ) != 0 &&
                        ReadFile(other, buffer, sizeof buffer, &read, nullptr))
                        result.content.assign(buffer, read);
                    CloseHandle(other);
                }
                seen.push_back(result);
            }
            co_await file->close();
            co_return seen;
        });
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].error, 0u);
    EXPECT_EQ(opened[0].content, "MZ");
    EXPECT_EQ(opened[1].error, 0u);
    EXPECT_EQ(opened[1].content, "MZ");
    EXPECT_EQ(opened[2].error, 0u);
    EXPECT_EQ(kelmor::testing::read_file(path), "MZ");
}

TEST_F(DownloadFileWin32Test, AnExistingEntryIsRefusedAndLeftUntouched) {
    testing::expect_existing_entries_refused(folder_, make_link, [&](const fs::path& path) {
        return create_writes_and_closes(path, {"new"});
    });
}

std::vector<unsigned char> token_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    auto* bytes = static_cast<unsigned char*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

// The entry's access list, checked as far as Wine keeps it: Wine keeps the list in the Unix mode
// bits (not whether it is protected), and reads them back as the owner's entry and one for the
// local system account (S-1-5-18), which Windows' own accounts hold anyway; every other account
// (Everyone, Users, ...) must have none.
void expect_user_alone(const fs::path& path) {
    HANDLE entry = CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(entry, INVALID_HANDLE_VALUE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(entry, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    std::unique_ptr<void, decltype(&LocalFree)> descriptor_owner(descriptor, &LocalFree);
    CloseHandle(entry);
    ASSERT_NE(dacl, nullptr);
    const std::vector<unsigned char> user = token_user_sid();
    bool user_found = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* ace_entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace_entry));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(ace_entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* sid = reinterpret_cast<unsigned char*>(&ace->SidStart);
        if (std::vector<unsigned char>(sid, sid + GetLengthSid(sid)) == user) {
            user_found = true;
            continue;
        }
        EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid)) << "entry " << i;
    }
    EXPECT_TRUE(user_found);
}

TEST_F(DownloadFileWin32Test, OnlyTheUserHasAccess) {
    const fs::path path = folder_ / "setup.exe";
    ASSERT_TRUE(create_writes_and_closes(path, {"MZ"}));
    expect_user_alone(path);
}

// The folder that a download goes to and the installer runs from: no other user may put files
// beside the installer.
TEST(DownloadFolderWin32Test, OnlyTheUserHasAccess) {
    const std::optional<fs::path> folder = machine::create_temp_folder("kelmor-test-");
    ASSERT_TRUE(folder);
    expect_user_alone(*folder);
    EXPECT_TRUE(RemoveDirectoryW(folder->c_str()));
}

}  // namespace
}  // namespace kelmor
