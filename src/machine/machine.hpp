#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/registry.hpp"

namespace kelmor::machine {

// A registry key that a Machine opened for reading.
class OpenKey {
  public:
    virtual ~OpenKey() = default;
    // The whole value, whatever its length; nothing when it does not exist or cannot be read.
    virtual std::optional<RegistryValue> read(std::string_view name) const = 0;
};

// Everything of the machine that the product commands touch: the registry, the processes, the
// temporary folders and the clock. The program uses system_machine(); tests may give the commands a
// machine of their own. Every function may be called from any thread.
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

    virtual Clock::time_point now() = 0;
    // Resumes the calling task on its executor after `duration` by this machine's clock, holding no
    // thread meanwhile.
    virtual asio::awaitable<void> sleep_for(Clock::duration duration) = 0;
};

// The machine the program runs on: the Win32 back ends on Windows, the Linux stand-ins elsewhere.
Machine& system_machine();

}  // namespace kelmor::machine
