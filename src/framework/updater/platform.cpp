#include "framework/updater/platform.hpp"

#include <utility>

namespace kelmor::framework::updater {
namespace {

Error file_error(std::string_view what, const std::filesystem::path& path, std::error_code code) {
    return make_error(ErrorCode::io,
                      std::string(what) + " " + path.string() + ": " + code.message());
}

}  // namespace

std::expected<std::filesystem::path, Error> create_private_temp_folder(machine::Machine& machine) {
    // The machine's temporary folders are private already: the installer runs from it, possibly
    // as the system or an administrator.
    std::optional<std::filesystem::path> folder = machine.create_temp_folder("kelmor-update-");
    if (!folder) {
        return std::unexpected(
            make_error(ErrorCode::io, "cannot create a private temporary folder"));
    }
    return std::move(*folder);
}

std::expected<void, Error> write_new_file(machine::Machine& machine,
                                          const std::filesystem::path& file,
                                          std::string_view bytes) {
    // The folder is private already; on Windows the file takes its access list, which lets the
    // system and administrators, whom an installer may run as, read it too.
    auto created = machine.create_new_file(file, base::NewFileAccess::from_folder, {});
    if (!created) {
        return std::unexpected(file_error("cannot create", file, created.error()));
    }
    if (auto written = (*created)->write_all(bytes); !written) {
        return std::unexpected(file_error("cannot write", file, written.error()));
    }
    if (auto closed = (*created)->close(); !closed) {
        return std::unexpected(file_error("cannot write", file, closed.error()));
    }
    return {};
}

std::expected<void, Error> make_startable(machine::Machine& machine,
                                          const std::filesystem::path& file) {
    if (auto made = machine.make_startable(file); !made) {
        return std::unexpected(file_error("cannot make executable", file, made.error()));
    }
    return {};
}

std::expected<void, Error> start_installer_and_exit(machine::Machine& machine,
                                                    const InstallerCommand& command) {
    if (auto started = machine.open_program(command.program, command.arguments, command.parameters);
        !started) {
        return std::unexpected(make_error(ErrorCode::start, started.error()));
    }
    // The installer replaces this program; nothing of it may run on.
    machine.end_this_process(0);
    return {};
}

}  // namespace kelmor::framework::updater
