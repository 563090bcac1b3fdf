/*
 * Builds a ZIP archive in memory from a list of entry descriptions, so tests can hand archives
 * with chosen names, types, permissions and link targets to the code that unpacks them.
 */
#include "zip_fixture.hpp"

#include <archive.h>

#include <memory>
#include <stdexcept>

namespace kelmor::testing {

std::string make_zip(const std::vector<ZipEntry>& entries) {
    struct Deleter {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Deleter> zip(archive_write_new());
    archive_write_set_format_zip(zip.get());
    // 4 << 20 is 4 MiB; the writer fills this buffer and keeps in `used` how many bytes it holds.
    std::vector<char> buffer(4 << 20);
    std::size_t used = 0;
    archive_write_open_memory(zip.get(), buffer.data(), buffer.size(), &used);
    for (const ZipEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
#ifdef _WIN32
        // The names are UTF-8; the library's narrow form there is the system's code page.
        archive_entry_update_pathname_utf8(entry.get(), e.name.c_str());
#else
        archive_entry_set_pathname(entry.get(), e.name.c_str());
#endif
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), e.permissions);
        // A symbolic link carries its target instead of a size.
        if (e.type == AE_IFLNK) {
            archive_entry_set_symlink(entry.get(), e.link_target.c_str());
        } else {
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        }
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error("cannot add " + e.name);
        }
        // Only regular files get data; folders and links have none to write.
        if (e.type == AE_IFREG) {
            archive_write_data(zip.get(), e.content.data(), e.content.size());
        }
    }
    // Closing finishes the archive, so `used` is read only after it.
    archive_write_close(zip.get());
    return std::string(buffer.data(), used);
}

}  // namespace kelmor::testing
