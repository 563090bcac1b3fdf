#include <utility>

#include "base/new_file.hpp"
#include "framework/updater/platform.hpp"

namespace kelmor::framework::updater {
namespace {

Error file_error(std::string_view what, const std::filesystem::path& path, std::error_code code) {
    return make_error(ErrorCode::io,
                      std::string(what) + " " + path.string() + ": " + code.message());
}

}  // namespace

std::expected<void, Error> write_new_file(const std::filesystem::path& file,
                                          std::string_view bytes) {
    // The folder is private already; on Windows the file takes its access list, which lets the
    // system and administrators, whom an installer may run as, read it too.
    auto created = base::NewFile::create(file, base::NewFileAccess::from_folder);
    if (!created) {
        return std::unexpected(file_error("cannot create", file, created.error()));
    }
    if (auto written = created->write_all(bytes); !written) {
        return std::unexpected(file_error("cannot write", file, written.error()));
    }
    if (auto closed = created->close(); !closed) {
        return std::unexpected(file_error("cannot write", file, closed.error()));
    }
    return {};
}

}  // namespace kelmor::framework::updater
