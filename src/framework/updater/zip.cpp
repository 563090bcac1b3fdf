#include "framework/updater/zip.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelmor::framework::updater {
namespace {

struct ReadArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

Error archive_error(std::string_view what, archive* a) {
    const char* detail = a != nullptr ? archive_error_string(a) : nullptr;
    return make_error(ErrorCode::archive,
                      std::string(what) + (detail != nullptr ? ": " + std::string(detail) : ""));
}

std::expected<void, Error> copy_data(archive* in, archive* out) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) {
            return {};
        }
        if (r != ARCHIVE_OK) {
            return std::unexpected(archive_error("cannot read an entry", in));
        }
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            return std::unexpected(archive_error("cannot write an entry", out));
        }
    }
}

#ifdef _WIN32
constexpr std::string_view ENTRY_SEPARATORS = "/\\";
#else
constexpr std::string_view ENTRY_SEPARATORS = "/";
#endif

// The entry's name: UTF-8 on Windows (the library reads it from the archive's code page or UTF-8),
// the bytes as they stand elsewhere.
const char* entry_name(archive_entry* entry) {
#ifdef _WIN32
    return archive_entry_pathname_utf8(entry);
#else
    return archive_entry_pathname(entry);
#endif
}

// Points the entry at its place below `base`.
void set_destination(archive_entry* entry, const std::filesystem::path& base,
                     const std::string& name) {
#ifdef _WIN32
    archive_entry_copy_pathname_w(
        entry, (base / std::filesystem::path(std::u8string(name.begin(), name.end()))).c_str());
#else
    archive_entry_set_pathname(entry, (base / name).c_str());
#endif
}

// The components of the path an entry name stands for: empty and "." components dropped; on
// Windows letters compare without regard to case, as its file system does.
std::vector<std::string> entry_path_components(std::string_view name) {
    std::vector<std::string> components;
    for (;;) {
        const std::size_t separator = name.find_first_of(ENTRY_SEPARATORS);
        std::string component(name.substr(0, separator));
#ifdef _WIN32
        for (char& c : component) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
#endif
        if (!component.empty() && component != ".") {
            components.push_back(std::move(component));
        }
        if (separator == std::string_view::npos) {
            return components;
        }
        name.remove_prefix(separator + 1);
    }
}

// The paths that the entries so far named or needed as folders. The library refuses a second entry
// of a path only when it has bytes to write: an empty file or a folder named again, also where an
// earlier entry made the folder, would be passed over and reported as unpacked.
class UnpackedPaths {
  public:
    // false when the entry's path was named or made before.
    bool add(std::string_view name) {
        const std::vector<std::string> components = entry_path_components(name);
        std::string path;
        for (const std::string& component : components) {
            if (!path.empty()) {
                folders_.insert(path);
                path += '/';
            }
            path += component;
        }
        // An empty path names the destination folder itself, which is there already.
        return !path.empty() && !folders_.contains(path) && named_.insert(path).second;
    }

  private:
    std::set<std::string> named_;
    std::set<std::string> folders_;
};

}  // namespace

std::expected<void, Error> extract_zip(std::string_view data, const std::filesystem::path& folder) {
    std::unique_ptr<archive, ReadArchiveDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteArchiveDeleter> out(archive_write_disk_new());
    if (!in || !out) {
        return std::unexpected(make_error(ErrorCode::archive, "out of memory"));
    }
    // Resolved, so that no link in the folder's own path trips the library's link refusal.
    std::error_code error;
    std::filesystem::path base = std::filesystem::canonical(folder, error);
    if (error) {
        return std::unexpected(make_error(ErrorCode::io, "no folder " + folder.string()));
    }
    archive_read_support_format_zip(in.get());
    // Entry names are checked above all here, because the destination has to be prefixed to them
    // (an absolute path, so the library's own absolute-path refusal cannot apply); it still refuses
    // "..", writing through links and overwriting.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK) {
        return std::unexpected(archive_error("not a ZIP archive", in.get()));
    }
    UnpackedPaths unpacked;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        if (r != ARCHIVE_OK) {
            return std::unexpected(archive_error("cannot read the archive", in.get()));
        }
        // A copy: the library's buffer behind the pointer is replaced below, and the error texts
        // name the entry as the archive holds it.
        const char* pathname = entry_name(entry);
        const std::string name = pathname != nullptr ? pathname : "";
        if (pathname == nullptr || !is_safe_entry_name(name)) {
            return std::unexpected(
                make_error(ErrorCode::archive, "entry outside the folder: " + name));
        }
        auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr ||
            archive_entry_symlink(entry) != nullptr) {
            return std::unexpected(
                make_error(ErrorCode::archive, "entry is no plain file or folder: " + name));
        }
        if (!unpacked.add(name)) {
            return std::unexpected(make_error(ErrorCode::archive, "entry named twice: " + name));
        }
        set_destination(entry, base, name);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return std::unexpected(archive_error("cannot unpack " + name, out.get()));
        }
        if (auto copied = copy_data(in.get(), out.get()); !copied) {
            return copied;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return std::unexpected(archive_error("cannot unpack " + name, out.get()));
        }
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        return std::unexpected(archive_error("cannot finish unpacking", out.get()));
    }
    return {};
}

std::optional<std::pair<std::filesystem::path, InstallerKind>> find_installer(
    const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (!item.is_regular_file(error)) {
            continue;
        }
        std::filesystem::path extension = item.path().extension();
        if (extension == ".exe") {
            return std::pair{item.path(), InstallerKind::nsis};
        }
        if (extension == ".msi") {
            return std::pair{item.path(), InstallerKind::msi};
        }
    }
    return std::nullopt;
}

}  // namespace kelmor::framework::updater
