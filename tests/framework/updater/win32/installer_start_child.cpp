// The self-updater's Windows back end under Wine: the private temporary folder, the installer file,
// the arguments of the running program, the ShellExecuteW start and the end of the process.
//
// Started as `installer_start_child.exe nsis|msi <installer> [launcher arguments...]`: copies the
// installer (a stand-in that records its command line, or an MSI package) into a private temporary
// folder and starts it with the command line the self-updater builds, passive, to restart the
// launcher with the given arguments. Exits 0 only through a successful start; any failure before it
// prints why and exits 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "framework/updater/command_line.hpp"
#include "framework/updater/installer_kind.hpp"
#include "framework/updater/platform.hpp"
#include "machine/machine.hpp"

namespace updater = kelmor::framework::updater;
using kelmor::machine::system_machine;

namespace {

int failed(const std::string& why) {
    std::fprintf(stderr, "installer_start_child: %s\n", why.c_str());
    return 1;
}

// The folder that msiexec is taken from, as the self-updater finds it; a test names another with
// KELMOR_TEST_SYSTEM_FOLDER to have a stand-in record msiexec's command line.
std::optional<std::string> system_folder() {
    const char* test_folder = std::getenv("KELMOR_TEST_SYSTEM_FOLDER");
    return test_folder != nullptr ? std::optional<std::string>(test_folder)
                                  : system_machine().system_folder();
}

}  // namespace

int main() {
    std::vector<std::string> arguments = system_machine().current_arguments();
    if (arguments.size() < 2 || (arguments[0] != "nsis" && arguments[0] != "msi")) {
        return failed("usage: installer_start_child nsis|msi <installer> [arguments...]");
    }
    const bool msi = arguments[0] == "msi";
    std::ifstream in(arguments[1], std::ios::binary);
    std::string installer((std::istreambuf_iterator<char>(in)), {});
    if (updater::detect_installer_kind(installer) !=
        (msi ? updater::InstallerKind::msi : updater::InstallerKind::nsis)) {
        return failed("no installer of that kind: " + arguments[1]);
    }
    // What the launcher was started with, without the program, the kind and the installer's path.
    arguments.erase(arguments.begin(), arguments.begin() + 2);

    auto executable = system_machine().current_executable();
    if (!executable || !executable->is_absolute()) {
        return failed("the running program's path is unknown");
    }
    auto folder = updater::create_private_temp_folder(system_machine());
    if (!folder) {
        return failed(folder.error().detail);
    }
    // A blank in the package's name: msiexec must get the path as one argument.
    auto file = *folder / (msi ? "launcher update.msi" : "launcher-update.exe");
    if (auto written = updater::write_new_file(system_machine(), file, installer); !written) {
        return failed(written.error().detail);
    }
    if (updater::write_new_file(system_machine(), file, "again")) {
        return failed("an existing installer file was written over");
    }

    // A program that is not there is reported with ShellExecuteW's meaning of the result.
    auto missing = updater::nsis_command((*folder / "missing.exe").string(),
                                         updater::InstallMode::passive, arguments);
    updater::Error error = updater::start_installer_and_exit(system_machine(), missing).error();
    if (error.code != updater::ErrorCode::start ||
        error.detail != "the specified file was not found") {
        return failed("unexpected failure: " + error.detail);
    }

    auto command =
        msi ? updater::msi_command(file.string(), updater::InstallMode::passive, arguments,
                                   system_folder())
            : updater::nsis_command(file.string(), updater::InstallMode::passive, arguments);
    std::printf("%s %s\n", command.program.c_str(), command.parameters.c_str());
    std::fflush(stdout);
    auto started = updater::start_installer_and_exit(system_machine(), command);
    return failed(started ? "the process ran on" : started.error().detail);
}
