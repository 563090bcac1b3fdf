/*
 * Reads and writes the settings block appended to a program file. `fields()` is the one table that
 * links each text key to a `Settings` member. `serialize` and `parse` both go through that table
 * to convert `Settings` to and from "key=value" lines. `read_program_file` finds the footer at the
 * end of the file, takes the block length from it and parses the text before it.
 * `write_program_file` copies the program part of a source file and appends a freshly serialized
 * block, or none.
 */
#include "settings.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <type_traits>
#include <vector>

namespace kelmor::standin {
namespace {

constexpr std::string_view marker = "KELMOR-STANDIN-1";
// The footer is the 8 length bytes followed by the marker; with its 16 characters that makes 24
// bytes.
constexpr std::size_t footer_size = 8 + marker.size();

// Text that `from_chars` cannot parse leaves 0, e.g. "abc" gives 0, while "12x" gives 12 because
// parsing stops at the first non-digit.
int to_int(std::string_view text) {
    int number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

// The table order is the order in which `serialize` writes lines; note that the key "register"
// fills `register_entries`.
std::span<const Field> fields() {
    static constexpr Field table[] = {
        {"role", &Settings::role},
        {"product", &Settings::product},
        {"version", &Settings::version},
        {"exit_code", &Settings::exit_code},
        {"per_machine", &Settings::per_machine},
        {"view", &Settings::view},
        {"install_dir", &Settings::install_dir},
        {"register", &Settings::register_entries},
        {"delay_ms", &Settings::delay_ms},
        {"uninstall_exit_code", &Settings::uninstall_exit_code},
        {"uninstall_leaves_key", &Settings::uninstall_leaves_key},
        {"uninstall_late_ms", &Settings::uninstall_late_ms},
        {"log", &Settings::log},
    };
    return table;
}

// Returns nullptr for an unknown key, so `parse` ignores that line.
const Field* field_named(std::string_view key) {
    for (const Field& field : fields()) {
        if (field.key == key) {
            return &field;
        }
    }
    return nullptr;
}

void assign(Settings& settings, const Field& field, std::string_view text) {
    std::visit(
        [&]<typename T>(T Settings::*member) {
            if constexpr (std::is_same_v<T, std::string>) {
                settings.*member = std::string(text);
            } else if constexpr (std::is_same_v<T, int>) {
                settings.*member = to_int(text);
            } else {
                settings.*member = text == "1";
            }
        },
        field.member);
}

std::string serialize(const Settings& settings) {
    std::string text;
    for (const Field& field : fields()) {
        text.append(field.key).append("=");
        std::visit(
            [&]<typename T>(T Settings::*member) {
                if constexpr (std::is_same_v<T, std::string>) {
                    text.append(settings.*member);
                } else if constexpr (std::is_same_v<T, int>) {
                    text.append(std::to_string(settings.*member));
                } else {
                    text.append(settings.*member ? "1" : "0");
                }
            },
            field.member);
        text.append("\n");
    }
    return text;
}

Settings parse(std::string_view text) {
    // Starts from the defaults, so any key absent from the text keeps its default value.
    Settings settings;
    while (!text.empty()) {
        // `find` returns npos on the last line when it has no newline; the `min` clamps that to
        // the whole rest.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view entry = text.substr(0, end);
        // Also clamped, so a last line without a newline empties `text` and ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Splits at the first '=', so a value may itself contain '='; a repeated key is
        // overwritten by the later line.
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (const Field* field = field_named(entry.substr(0, equals))) {
            assign(settings, *field, entry.substr(equals + 1));
        }
    }
    return settings;
}

std::optional<ProgramFile> read_program_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    ProgramFile program{size, {}};
    // A file shorter than the footer counts as a plain program: its whole size with default
    // settings.
    if (size < footer_size) {
        return program;
    }
    char footer[footer_size];
    in.seekg(static_cast<std::streamoff>(size - footer_size));
    in.read(footer, footer_size);
    if (std::string_view(footer + 8, marker.size()) != marker) {
        return program;
    }
    std::uint64_t length = 0;
    // Decodes little-endian, footer[7] being the most significant byte; bytes 2A 00 00 00 00 00 00
    // 00 give 42.
    for (int i = 7; i >= 0; --i) {
        length = (length << 8) | static_cast<unsigned char>(footer[i]);
    }
    // A length that cannot fit before the footer makes the file unreadable rather than plain.
    if (length > size - footer_size) {
        return std::nullopt;
    }
    // Example: size 1000 and length 100 leave 1000 - 24 - 100 = 876 program bytes.
    program.program_size = size - footer_size - length;
    std::string text(length, '\0');
    in.seekg(static_cast<std::streamoff>(program.program_size));
    in.read(text.data(), static_cast<std::streamsize>(length));
    if (!in) {
        return std::nullopt;
    }
    program.settings = parse(text);
    return program;
}

bool write_program_file(const std::filesystem::path& target, const std::filesystem::path& source,
                        const std::optional<Settings>& settings) {
    // Only the program part of the source is copied, so any block it already carries is dropped.
    const std::optional<ProgramFile> program = read_program_file(source);
    std::ifstream in(source, std::ios::binary);
    if (!program || !in) {
        return false;
    }
    std::vector<char> bytes(program->program_size);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (settings) {
        const std::string text = serialize(*settings);
        bytes.insert(bytes.end(), text.begin(), text.end());
        // Writes the length little-endian, in the byte order that `read_program_file` decodes.
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(
                static_cast<char>((static_cast<std::uint64_t>(text.size()) >> (8 * i)) & 0xFF));
        }
        bytes.insert(bytes.end(), marker.begin(), marker.end());
    }
    // Written beside the target and renamed over it, so that a running copy is never touched.
    std::filesystem::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    // `replace` sets the mode to exactly 0755, discarding whatever the temporary file was created
    // with.
    std::filesystem::permissions(temporary, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, error);
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // If the rename fails, the leftover ".part" file is removed and the target keeps its old
        // contents.
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace kelmor::standin
