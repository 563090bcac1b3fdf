// The self-updater's Windows back end under Wine: the private temporary folder, the installer file,
// the arguments of the running program, the ShellExecuteW start and the end of the process.
//
// Started as `installer_start_child.exe <stand-in installer.exe> [launcher arguments...]`; the
// stand-in records its command line. Exits 0 only through a successful start; any failure before
// it prints why and exits 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/updater/command_line.hpp"
#include "framework/updater/platform.hpp"

namespace updater = kelmor::framework::updater;

namespace {

int failed(const std::string& why) {
    std::fprintf(stderr, "installer_start_child: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    std::vector<std::string> arguments = updater::current_arguments();
    if (arguments.empty()) {
        return failed("no stand-in installer given");
    }
    std::ifstream in(arguments.front(), std::ios::binary);
    std::string installer((std::istreambuf_iterator<char>(in)), {});
    if (!installer.starts_with("MZ")) {
        return failed("the stand-in is no Windows program");
    }
    // What the launcher was started with, without the program and the stand-in's path.
    arguments.erase(arguments.begin());

    auto executable = updater::current_executable();
    if (!executable || !executable->is_absolute()) {
        return failed("the running program's path is unknown");
    }
    auto folder = updater::create_private_temp_folder();
    if (!folder) {
        return failed(folder.error().detail);
    }
    auto file = *folder / "launcher-update.exe";
    if (auto written = updater::write_new_file(file, installer); !written) {
        return failed(written.error().detail);
    }
    if (updater::write_new_file(file, "again")) {
        return failed("an existing installer file was written over");
    }

    // A program that is not there is reported with ShellExecuteW's meaning of the result.
    auto missing = updater::nsis_command((*folder / "missing.exe").string(),
                                         updater::InstallMode::passive, arguments);
    updater::Error error = updater::start_installer_and_exit(missing);
    if (error.code != updater::ErrorCode::start ||
        error.detail != "the specified file was not found") {
        return failed("unexpected failure: " + error.detail);
    }

    auto command = updater::nsis_command(file.string(), updater::InstallMode::passive, arguments);
    std::printf("%s\n", command.parameters.c_str());
    std::fflush(stdout);
    return failed(updater::start_installer_and_exit(command).detail);
}
