/*
 * Implements NewFile on POSIX. create makes a fresh file with open(2), and write_all repeats
 * write(2) until every byte is out. close hands the descriptor to close(2) itself so that its
 * error can be returned. The access and sharing options have no effect here.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/new_file.hpp"

namespace kelmor::base {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

}  // namespace

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path,
                                                        NewFileAccess, NewFileSharing) {
    UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU));
    if (!fd)
        return std::unexpected(last_error());
    return NewFile(std::move(fd));
}

std::expected<void, std::error_code> NewFile::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(file_.get(), data.data(), data.size());
        // A write interrupted by a signal is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write ends the loop as a failure rather than spinning forever.
        if (written <= 0)
            return std::unexpected(last_error());
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> NewFile::close() {
    // release() comes before close so that UniqueFd cannot close the descriptor a second time. A
    // later call finds no descriptor and returns success.
    if (file_ && ::close(file_.release()) != 0)
        return std::unexpected(last_error());
    return {};
}

}  // namespace kelmor::base
