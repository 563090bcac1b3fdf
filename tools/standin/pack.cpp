// kelmor-standin-pack: writes a stand-in installer with its settings, as the update server serves
// a product's installer package.
//
//   kelmor-standin-pack --product ID --version TEXT -o OUT [--exit-code N] [--per-machine]
//       [--view 64|32] [--install-dir DIR] [--no-register] [--delay-ms N]
//       [--uninstall-exit-code N] [--uninstall-leaves-key] [--uninstall-late-ms N] [--log FILE]
//       [--base PROGRAM]
//
// --base names the kelmor-standin program to start from; by default the one next to this tool.
// Exit codes above 255 reach a waiting parent only as their lowest byte on Linux.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "settings.hpp"

namespace {

int usage() {
    std::cerr << "usage: kelmor-standin-pack --product ID --version TEXT -o OUT [--exit-code N]\n"
                 "  [--per-machine] [--view 64|32] [--install-dir DIR] [--no-register]\n"
                 "  [--delay-ms N] [--uninstall-exit-code N] [--uninstall-leaves-key]\n"
                 "  [--uninstall-late-ms N] [--log FILE] [--base PROGRAM]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kelmor::standin::Settings settings;
    settings.role = "installer";
    std::filesystem::path output;
    std::filesystem::path base =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelmor-standin";
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool has_value = i + 1 < argc;
        auto number = [&]() { return std::stoi(argv[++i]); };
        if (option == "--per-machine") {
            settings.per_machine = true;
        } else if (option == "--no-register") {
            settings.register_entries = false;
        } else if (option == "--uninstall-leaves-key") {
            settings.uninstall_leaves_key = true;
        } else if (!has_value) {
            return usage();
        } else if (option == "--product") {
            settings.product = argv[++i];
        } else if (option == "--version") {
            settings.version = argv[++i];
        } else if (option == "-o") {
            output = argv[++i];
        } else if (option == "--exit-code") {
            settings.exit_code = number();
        } else if (option == "--view") {
            settings.view = number();
        } else if (option == "--install-dir") {
            settings.install_dir = argv[++i];
        } else if (option == "--delay-ms") {
            settings.delay_ms = number();
        } else if (option == "--uninstall-exit-code") {
            settings.uninstall_exit_code = number();
        } else if (option == "--uninstall-late-ms") {
            settings.uninstall_late_ms = number();
        } else if (option == "--log") {
            settings.log = argv[++i];
        } else if (option == "--base") {
            base = argv[++i];
        } else {
            return usage();
        }
    }
    if (settings.product.empty() || settings.version.empty() || output.empty() ||
        (settings.view != 64 && settings.view != 32)) {
        return usage();
    }
    if (!kelmor::standin::write_program_file(output, base, settings)) {
        std::cerr << "kelmor-standin-pack: cannot write " << output << " from " << base << "\n";
        return 1;
    }
    return 0;
}
