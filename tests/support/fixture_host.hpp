#pragma once
// What the test fixtures need of the machine they run on: private temporary folders, files, the
// environment, and the programs that make fixtures (python3 with the update server and the
// publishing tool, openssl, minisign, the stand-in tools). On Linux they run directly. A Windows
// test program under Wine runs the Linux programs (an absolute path starting with '/') through the
// service of tests/support/win32/linux_host.py, which the test's emulator starts; their arguments
// that are absolute Windows paths are handed over as the Linux paths of the same files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::testing {

// A private temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs a program to its end with its output discarded; throws when it cannot start or fails.
void run_program(std::vector<std::string> args);

// A program running in the background until the object ends (then terminated and waited for).
class BackgroundProgram {
  public:
    // Starts the program and waits for the first line of its standard output.
    explicit BackgroundProgram(std::vector<std::string> args);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    const std::string& first_line() const { return first_line_; }
    // Kills it at once and waits for its end.
    void kill();

  private:
    std::int64_t id_ = -1;
    std::string first_line_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Sets an environment variable for the lifetime of the object and restores it afterwards; programs
// started meanwhile inherit it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace kelmor::testing
