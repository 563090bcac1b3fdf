#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/command_line.hpp"
#include "framework/updater/error.hpp"

// What the self-updater needs of the operating system: facts about the running program, private
// temporary storage for a downloaded installer, and starting that installer in place of the
// program. Windows and POSIX back ends sit beside this header.
namespace kelmor::framework::updater {

// The running program's absolute path; nothing when it cannot be determined.
std::optional<std::filesystem::path> current_executable();

// The arguments the running program was started with, without the program path, as UTF-8.
std::vector<std::string> current_arguments();

// The folder of the system's own programs, msiexec.exe among them, as the system names it (not as
// an environment variable, which whoever starts the program may set); nothing on POSIX.
std::optional<std::string> system_folder();

// A new folder in the user's temporary directory that only the current user (and on Windows the
// system and administrators, whom an installer may run as) can open.
std::expected<std::filesystem::path, Error> create_private_temp_folder();

// Writes `bytes` to a new file (it must not exist yet) in a folder made by
// create_private_temp_folder(). The file is the owner's alone; on POSIX it is executable.
std::expected<void, Error> write_new_file(const std::filesystem::path& file,
                                          std::string_view bytes);

// Makes an unpacked installer startable: owner-only and executable on POSIX; nothing on Windows.
std::expected<void, Error> make_startable(const std::filesystem::path& file);

// Starts the installer without a shell or an owner window and, once it runs, ends this process
// at once with exit code 0. Returns only when the installer could not be started.
Error start_installer_and_exit(const InstallerCommand& command);

// The folder's guard: removes the folder with its contents unless it was kept for an installer
// that runs from it.
class TempFolder {
  public:
    explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

}  // namespace kelmor::framework::updater
