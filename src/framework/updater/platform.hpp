#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "framework/updater/command_line.hpp"
#include "framework/updater/error.hpp"
#include "machine/machine.hpp"

// What the self-updater does on the machine it was handed: private temporary storage for a
// downloaded installer, and starting that installer in place of the program.
namespace kelmor::framework::updater {

// A new folder in the user's temporary directory that only the current user (and on Windows the
// system and administrators, whom an installer may run as) can open.
std::expected<std::filesystem::path, Error> create_private_temp_folder(machine::Machine& machine);

// Writes `bytes` to a new file (it must not exist yet) in a folder made by
// create_private_temp_folder(). The file is the owner's alone; on POSIX it is executable.
std::expected<void, Error> write_new_file(machine::Machine& machine,
                                          const std::filesystem::path& file,
                                          std::string_view bytes);

// Makes an unpacked installer startable: owner-only and executable on POSIX; nothing on Windows.
std::expected<void, Error> make_startable(machine::Machine& machine,
                                          const std::filesystem::path& file);

// Starts the installer without a shell or an owner window and, once it runs, ends this process
// with exit code 0. Returns a failure when the installer could not be started, and success only
// on a machine that does not end the process it runs in.
std::expected<void, Error> start_installer_and_exit(machine::Machine& machine,
                                                    const InstallerCommand& command);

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
