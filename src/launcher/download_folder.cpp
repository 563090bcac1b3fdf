/*
 * Owns a temporary folder made by the machine and deletes it with all its contents when the owner
 * lets go. An empty path marks an object that owns nothing, so the destructor and move assignment
 * skip removal for moved-from objects.
 */
#include "launcher/download_folder.hpp"

#include <system_error>
#include <utility>

namespace kelmor::launcher {

std::optional<DownloadFolder> DownloadFolder::create(machine::Machine& machine,
                                                     std::string_view prefix) {
    auto path = machine.create_temp_folder(prefix);
    if (!path) {
        return std::nullopt;
    }
    return DownloadFolder(std::move(*path));
}

DownloadFolder::DownloadFolder(DownloadFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

DownloadFolder& DownloadFolder::operator=(DownloadFolder&& other) noexcept {
    if (this != &other) {
        remove();
        // The folder held so far is removed before taking the other's path; without that step it
        // would stay on disk with no owner.
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

DownloadFolder::~DownloadFolder() {
    remove();
}

void DownloadFolder::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    // The error code overload keeps remove noexcept, as the destructor needs; a folder that cannot
    // be deleted is left behind.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace kelmor::launcher
