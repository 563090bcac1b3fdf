#include "settings.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace kelmor::standin {
namespace {

constexpr std::string_view marker = "KELMOR-STANDIN-1";
constexpr std::size_t footer_size = 8 + marker.size();

int to_int(std::string_view text) {
    int number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

std::string serialize(const Settings& s) {
    std::string text;
    auto line = [&](std::string_view key, const std::string& value) {
        text.append(key).append("=").append(value).append("\n");
    };
    line("role", s.role);
    line("product", s.product);
    line("version", s.version);
    line("exit_code", std::to_string(s.exit_code));
    line("per_machine", s.per_machine ? "1" : "0");
    line("view", std::to_string(s.view));
    line("install_dir", s.install_dir);
    line("register", s.register_entries ? "1" : "0");
    line("delay_ms", std::to_string(s.delay_ms));
    line("uninstall_exit_code", std::to_string(s.uninstall_exit_code));
    line("uninstall_leaves_key", s.uninstall_leaves_key ? "1" : "0");
    line("uninstall_late_ms", std::to_string(s.uninstall_late_ms));
    line("log", s.log);
    return text;
}

Settings parse(std::string_view text) {
    Settings s;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view entry = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = entry.substr(0, equals);
        const std::string value(entry.substr(equals + 1));
        if (key == "role") {
            s.role = value;
        } else if (key == "product") {
            s.product = value;
        } else if (key == "version") {
            s.version = value;
        } else if (key == "exit_code") {
            s.exit_code = to_int(value);
        } else if (key == "per_machine") {
            s.per_machine = value == "1";
        } else if (key == "view") {
            s.view = to_int(value);
        } else if (key == "install_dir") {
            s.install_dir = value;
        } else if (key == "register") {
            s.register_entries = value == "1";
        } else if (key == "delay_ms") {
            s.delay_ms = to_int(value);
        } else if (key == "uninstall_exit_code") {
            s.uninstall_exit_code = to_int(value);
        } else if (key == "uninstall_leaves_key") {
            s.uninstall_leaves_key = value == "1";
        } else if (key == "uninstall_late_ms") {
            s.uninstall_late_ms = to_int(value);
        } else if (key == "log") {
            s.log = value;
        }
    }
    return s;
}

std::optional<ProgramFile> read_program_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    ProgramFile program{size, {}};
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
    for (int i = 7; i >= 0; --i) {
        length = (length << 8) | static_cast<unsigned char>(footer[i]);
    }
    if (length > size - footer_size) {
        return std::nullopt;
    }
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
    std::filesystem::permissions(temporary, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, error);
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace kelmor::standin
