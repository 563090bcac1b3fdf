// The release fixture's Linux side: the stand-in installer is a shell script, started directly.
#include <sys/stat.h>

#include <sstream>

#include "release_fixture.hpp"

namespace kelmor::testing {

const char* const TEMP_FOLDER_VARIABLE = "TMPDIR";

std::string server_address(const TestUpdateServer& server) {
    return server.base_url();
}

std::string stand_in_installer() {
    return "#!/bin/sh\n"
           "# Records how it was started, then ends like an installer that succeeded.\n"
           "printf '%s\\n' \"$@\" > \"$KELMOR_TEST_INSTALLER_RECORD.part\"\n"
           "mv \"$KELMOR_TEST_INSTALLER_RECORD.part\" \"$KELMOR_TEST_INSTALLER_RECORD\"\n";
}

std::vector<std::string> recorded_arguments(std::string_view record) {
    std::vector<std::string> arguments;
    std::istringstream lines{std::string(record)};
    for (std::string line; std::getline(lines, line);) {
        arguments.push_back(line);
    }
    return arguments;
}

// Here the self-updater names msiexec without a folder, whatever SYSTEMROOT says.
std::string msiexec_program() {
    return "msiexec.exe";
}

// The folder and the installer are the owner's alone (rwx------).
bool installer_is_private(const std::filesystem::path& folder, const std::filesystem::path& file) {
    auto owner_only = [](const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) == 0700;
    };
    return owner_only(folder) && owner_only(file);
}

}  // namespace kelmor::testing
