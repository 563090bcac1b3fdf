#pragma once
// What the stand-in programs need of the system they run on, apart from the registry: their own
// file and arguments, the environment, the process id, the log file, and a process that outlives
// them. platform_posix.cpp for the Linux build, platform_win32.cpp for the Windows build. Paths
// and texts are UTF-8 on both (on Linux the bytes as they are).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::standin::platform {

// How the programs' files end: ".exe" on Windows, nothing on Linux.
extern const std::string_view EXECUTABLE_SUFFIX;

// The path of the running program's file.
std::filesystem::path own_file();

// The program's arguments without its name.
std::vector<std::string> arguments(int argc, char** argv);

// The variable's value, empty when it is set empty; nothing when it is not set.
std::optional<std::string> environment(const char* name);

std::uint64_t process_id();

// The standard streams and other inherited handles the process started with, in ascending order
// and separated by commas ("0,1,2"); "?" when they cannot be listed.
std::string inherited_handles();

// Appends the line to the file with one write, creating the file if need be; nothing on failure.
void append_line(const std::filesystem::path& file, std::string_view line);

// The root below which installations go when $KELMOR_STANDIN_INSTALL_ROOT is not set:
// "kelmor-products" in the user's data folder.
std::filesystem::path default_install_root();

// Runs `removal` of the install folder in a process that outlives this one, and returns at once:
// false when that process could not be started. On Linux a forked child in a session of its own;
// on Windows a copy of this program started from the temporary folder (the install folder's own
// files cannot be removed while they run), which finds the folder by handed_off_folder.
bool hand_off(const std::filesystem::path& folder, const std::function<void()>& removal);

// In the copy that hand_off started on Windows, the folder to remove; nothing otherwise.
std::optional<std::filesystem::path> handed_off_folder(const std::vector<std::string>& arguments);

// Removes the folder with everything in it, as far as it can.
void remove_folder(const std::filesystem::path& folder);

// Runs until the process is terminated.
[[noreturn]] void wait_until_terminated();

}  // namespace kelmor::standin::platform
