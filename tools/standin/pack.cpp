// kelmor-standin-pack: writes a stand-in installer with its settings, as the update server serves
// a product's installer package.
//
//   kelmor-standin-pack --product ID --version TEXT -o OUT [--exit-code N] [--per-machine]
//       [--view 64|32] [--install-dir DIR] [--no-register] [--delay-ms N]
//       [--uninstall-exit-code N] [--uninstall-leaves-key] [--uninstall-late-ms N] [--log FILE]
//       [--base PROGRAM]
//
// --base names the kelmor-standin program to start from; by default the one next to this tool.
// Exit codes above 255 reach a waiting parent only as their lowest byte on Linux. Paths are UTF-8
// on Windows too.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/path_rules.hpp"
#include "platform.hpp"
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
    namespace platform = kelmor::standin::platform;
    const std::vector<std::string> args = platform::arguments(argc, argv);
    kelmor::standin::Settings settings;
    settings.role = "installer";
    std::filesystem::path output;
    std::filesystem::path base = platform::own_file().parent_path() /
                                 ("kelmor-standin" + std::string(platform::EXECUTABLE_SUFFIX));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--no-register") {
            settings.register_entries = false;
            continue;
        }
        if (option == "-o" || option == "--base") {
            if (i + 1 >= args.size()) {
                return usage();
            }
            (option == "-o" ? output : base) = kelmor::machine::path_from_utf8(args[++i]);
            continue;
        }
        // Every other option is a setting: "--delay-ms" sets "delay_ms"; flags take no value.
        std::string key(option.substr(option.starts_with("--") ? 2 : option.size()));
        std::ranges::replace(key, '-', '_');
        const kelmor::standin::Field* field = kelmor::standin::field_named(key);
        if (field == nullptr || key == "role" || key == "register") {
            return usage();
        }
        if (std::holds_alternative<bool kelmor::standin::Settings::*>(field->member)) {
            kelmor::standin::assign(settings, *field, "1");
        } else if (i + 1 < args.size()) {
            kelmor::standin::assign(settings, *field, args[++i]);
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
