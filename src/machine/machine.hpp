#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/new_file.hpp"
#include "machine/registry.hpp"

namespace kelmor::machine {

// A registry key that a Machine opened for reading.
class OpenKey {
  public:
    virtual ~OpenKey() = default;
    // The whole value, whatever its length; nothing when it does not exist or cannot be read.
    virtual std::optional<RegistryValue> read(std::string_view name) const = 0;
};

// A file that a Machine made new, open for writing only, written from one thread at a time.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    // The whole of `data`.
    virtual std::expected<void, std::error_code> write_all(std::string_view data) = 0;
    // Closes the file; an error of the close itself (on POSIX a late write error) is returned.
    // Nothing when it is closed already.
    virtual std::expected<void, std::error_code> close() = 0;
};

// Everything of the machine that the launcher touches: the registry, the processes, temporary
// folders and files, the running program and the clock. The program uses system_machine(); tests
// give the commands and the self-updater a machine of their own. Every function may be called from
// any thread.
class Machine {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Machine() = default;

    // The key `subkey` (components separated by back slashes) of the hive in the view; nothing
    // when it does not exist or cannot be opened.
    virtual std::unique_ptr<OpenKey> open_key(Hive hive, std::string_view subkey,
                                              RegistryView view) = 0;

    // Whether a process whose image name matches `executable` (image_name_matches) runs; nothing
    // when the processes cannot be listed.
    virtual std::optional<bool> any_process_named(std::string_view executable) = 0;

    // Starts the program without arguments and without waiting, in `working_folder`, with the
    // launcher's environment plus `variable` set to `value`; false when it cannot be started.
    virtual bool start_detached(const std::filesystem::path& program,
                                const std::filesystem::path& working_folder,
                                std::string_view variable, std::string_view value) = 0;

    // Runs the program with the arguments and waits for its end without a time limit: its exit
    // code, or nothing when it cannot be started or waited for. Blocks.
    virtual std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                                     std::span<const std::string> arguments) = 0;

    // A new, empty folder for temporary files, named `prefix` and six random characters.
    virtual std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix) = 0;

    // The canonical path of a plain file (not a folder, not itself a link); nothing otherwise.
    virtual std::optional<std::filesystem::path> canonical_plain_file(
        const std::filesystem::path& path) = 0;

    // Creates `path` as a new file, open for writing only: an entry of that name, a link included,
    // makes this fail (base::NewFile).
    virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new_file(
        const std::filesystem::path& path, base::NewFileAccess access,
        base::NewFileSharing sharing) = 0;

    // Makes a file that came from elsewhere (unpacked from an archive) startable: its owner's alone
    // and executable on POSIX; nothing to do on Windows.
    virtual std::expected<void, std::error_code> make_startable(
        const std::filesystem::path& file) = 0;

    // The running program's absolute path; nothing when it cannot be determined.
    virtual std::optional<std::filesystem::path> current_executable() = 0;
    // The arguments the running program was started with, without the program path, as UTF-8.
    virtual std::vector<std::string> current_arguments() = 0;
    // The folder of the system's own programs (msiexec.exe among them); nothing on POSIX.
    virtual std::optional<std::string> system_folder() = 0;

    // Starts the program as the shell opens it, without a shell process or an owner window, with
    // `arguments` (POSIX) or the one argument text `parameters` (Windows); an English description
    // when it cannot be started.
    virtual std::expected<void, std::string> open_program(const std::string& program,
                                                          std::span<const std::string> arguments,
                                                          const std::string& parameters) = 0;
    // Ends this process at once with `exit_code`. Returns only on a machine that does not end the
    // process it runs in (the machine in memory records the request).
    virtual void end_this_process(std::uint32_t exit_code) = 0;

    virtual Clock::time_point now() = 0;
    // Resumes the calling task on its executor after `duration` by this machine's clock, holding no
    // thread meanwhile.
    virtual asio::awaitable<void> sleep_for(Clock::duration duration) = 0;
};

// The machine the program runs on: the Win32 back ends on Windows, the Linux stand-ins elsewhere.
Machine& system_machine();

}  // namespace kelmor::machine
