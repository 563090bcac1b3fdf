#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The platform's process facility: CreateToolhelp32Snapshot and CreateProcessW on Windows, /proc
// and posix_spawn on Linux. Programs are always started by their explicit path, never through a
// shell or a search of PATH. A started program inherits the launcher's standard streams and
// nothing else: no other handle on Windows, no descriptor beyond 0, 1 and 2 on Linux.
namespace kelmor::machine {

// Whether a process whose image name matches `executable` (image_name_matches) runs on the
// machine. Nothing when the list of processes cannot be taken or its first entry cannot be read.
std::optional<bool> any_process_named(std::string_view executable);

// Runs the program with the arguments and waits for its end without a time limit. Its exit code;
// nothing when it cannot be started or waited for.
std::optional<std::uint32_t> run_process(const std::filesystem::path& program,
                                         std::span<const std::string> arguments);

// Starts the program without arguments and without waiting, in `working_folder` (the launcher's own
// when empty; on Windows in its ordinary form where it has one, see working_folder_form), with the
// launcher's environment plus `variable` set to `value`. Nothing of the new
// process is kept: its handles are closed, and on Linux it is reaped by the system, never left as
// a zombie. false when the process cannot be created.
bool start_detached(const std::filesystem::path& program,
                    const std::filesystem::path& working_folder, std::string_view variable,
                    std::string_view value);

}  // namespace kelmor::machine
