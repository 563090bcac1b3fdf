#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

#include "launcher/download_file_native.hpp"

namespace kelmor::launcher {

std::optional<NativeDownloadFile> NativeDownloadFile::create_new(
    const std::filesystem::path& path) {
    // New file only: an entry of that name, a link included, makes this fail. The file is the
    // installer that runs next, so it is executable for its owner, as a file written on Windows is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0)
        return std::nullopt;
    return NativeDownloadFile(fd);
}

NativeDownloadFile::NativeDownloadFile(NativeDownloadFile&& other) noexcept
    : file_(std::exchange(other.file_, CLOSED)) {}

bool NativeDownloadFile::write_all(std::string_view data) {
    const int fd = static_cast<int>(file_);
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void NativeDownloadFile::close() {
    if (file_ != CLOSED)
        ::close(static_cast<int>(std::exchange(file_, CLOSED)));
}

}  // namespace kelmor::launcher
