#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The running program as the system sees it, and a program started in its place: the system
// machine's back ends (running_program_win32.cpp, running_program_posix.cpp).
namespace kelmor::machine {

// The running program's absolute path; nothing when it cannot be determined.
std::optional<std::filesystem::path> current_executable();

// The running program's command line as UTF-8 texts, the program path first: on Windows as the
// system splits its one command text, on Linux the bytes of /proc/self/cmdline.
std::vector<std::string> command_line();

// The folder of the system's own programs (msiexec.exe among them) as the system names it, not as
// an environment variable, which whoever starts the program may set; nothing on Linux.
std::optional<std::string> system_folder();

// Starts the program as the shell opens it, without a shell process or an owner window: on
// Windows ShellExecuteW's "open" with `parameters` (which asks for elevation where the program's
// manifest wants it), on Linux posix_spawn with `arguments`, keeping only the standard streams.
// An English description when it cannot be started.
std::expected<void, std::string> open_program(const std::string& program,
                                              std::span<const std::string> arguments,
                                              const std::string& parameters);

// Ends this process at once with `exit_code`; on Linux the C streams are flushed first.
[[noreturn]] void end_this_process(std::uint32_t exit_code);

}  // namespace kelmor::machine
