#pragma once
// What a stand-in program is and does, carried in a block appended to the program file: the
// settings as "key=value" lines, their length as 8 bytes little-endian and a 16-byte marker. A file
// without the block is the plain product program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelmor::standin {

struct Settings {
    std::string role = "product";       // "installer", "uninstaller" or "product"
    std::string product;                // product id
    std::string version;                // the "DisplayVersion" that the installer registers
    int exit_code = 0;                  // the installer's exit code; nothing is installed unless 0
    bool per_machine = false;           // scope without "/currentuser" or "/allusers"
    int view = 64;                      // registry view of a per-machine installation: 64 or 32
    std::string install_dir;            // folder to install to; default: the existing one, else a
                                        // standard folder below the install root
    bool register_entries = true;       // whether the installer writes the registry entries
    int delay_ms = 0;                   // pause before the installer or uninstaller does its work
    int uninstall_exit_code = 0;        // the uninstaller's exit code; nothing is removed unless 0
    bool uninstall_leaves_key = false;  // the uninstaller leaves the registry entries
    int uninstall_late_ms = 0;  // the uninstaller exits at once and removes everything this late
    std::string log;            // file to which each run appends its arguments (also
                                // $KELMOR_STANDIN_LOG)
};

// One setting: its key in the block and the member it fills. Numbers are written in decimal,
// flags as "1" or "0".
struct Field {
    std::string_view key;
    std::variant<std::string Settings::*, int Settings::*, bool Settings::*> member;
};
std::span<const Field> fields();
const Field* field_named(std::string_view key);
// Sets the field from its text form.
void assign(Settings& settings, const Field& field, std::string_view text);

std::string serialize(const Settings& settings);
Settings parse(std::string_view text);

// The settings appended to a program file and the size of the program before them; a file without
// them gives the default (product) settings and its whole size.
struct ProgramFile {
    std::uint64_t program_size = 0;
    Settings settings;
};
std::optional<ProgramFile> read_program_file(const std::filesystem::path& file);

// Writes `target` (mode 0755, replaced atomically) as the program part of `source` followed by
// `settings`, or by nothing for the plain product program.
bool write_program_file(const std::filesystem::path& target, const std::filesystem::path& source,
                        const std::optional<Settings>& settings);

}  // namespace kelmor::standin
