// The self-updater's ZIP extraction. Each input is unpacked into a fresh folder that already holds
// two links to things outside it (a folder and a file). Whatever the archive holds, nothing beside
// the folder changes, no link is created or followed, an entry that would land outside the folder,
// that is no plain file or folder, or that names a path again fails the whole archive, and an
// archive that unpacks leaves each entry as a file or a folder at its name.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/updater/zip.hpp"
#include "law.hpp"

namespace {

namespace fs = std::filesystem;

// A private folder for the whole run, removed when the run ends.
class Scratch {
  public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr ? tmp : "/tmp") + "/kelmor-zip-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& base() {
    static const Scratch scratch;
    return scratch.path();
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Everything below `root` except `skip`, as lstat sees it: type, mode, size, time, links, bytes.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat info {};
        FUZZ_LAW(::lstat(it->path().c_str(), &info) == 0);
        std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                           std::to_string(info.st_mtime) + " " + std::to_string(info.st_nlink);
        if (S_ISREG(info.st_mode)) {
            text += " " + read_file(it->path());
        } else if (S_ISLNK(info.st_mode)) {
            text += " -> " + fs::read_symlink(it->path()).string();
        }
        state[it->path().string()] = std::move(text);
    }
    return state;
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct Entry {
    std::string name;
    bool plain = false;  // a file or a folder, no link
    bool file = false;
};

// The entries as the library lists them, or nothing when it cannot read the whole list.
std::optional<std::vector<Entry>> list_entries(std::string_view data) {
    std::unique_ptr<archive, ArchiveDeleter> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    archive_entry* header = nullptr;
    for (int r; (r = archive_read_next_header(in.get(), &header)) != ARCHIVE_EOF;) {
        if (r != ARCHIVE_OK) {
            return std::nullopt;
        }
        Entry entry;
        const char* name = archive_entry_pathname(header);
        entry.name = name != nullptr ? name : "";
        const auto type = archive_entry_filetype(header);
        entry.plain = (type == AE_IFREG || type == AE_IFDIR) &&
                      archive_entry_symlink(header) == nullptr &&
                      archive_entry_hardlink(header) == nullptr;
        entry.file = type == AE_IFREG;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Whether the name, read with either slash, points outside the folder it is unpacked into.
bool leaves_folder(std::string name) {
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    const fs::path path(name);
    if (name.empty() || path.has_root_path() || (name.size() >= 2 && name[1] == ':')) {
        return true;
    }
    const fs::path normal = path.lexically_normal();
    return !normal.empty() && *normal.begin() == "..";
}

// The path below the folder that a (staying) name stands for on this system, spelt one way: no "."
// or empty parts, no slash at the end. A backslash is part of a file name here, not a separator.
std::string path_key(std::string_view name) {
    std::string key = fs::path(name).lexically_normal().generic_string();
    while (!key.empty() && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

// Whether two entries name one path, or a file takes a path that an earlier entry needs as a
// folder (or the other way round).
bool names_a_path_twice(const std::vector<Entry>& entries) {
    std::set<std::string> named;    // every entry's own path
    std::set<std::string> files;    // the paths of file entries
    std::set<std::string> folders;  // the folders above every entry
    for (const Entry& entry : entries) {
        const std::string key = path_key(entry.name);
        if (!named.insert(key).second || (entry.file && folders.contains(key))) {
            return true;
        }
        if (entry.file) {
            files.insert(key);
        }
        for (fs::path above = fs::path(key).relative_path().parent_path(); !above.empty();
             above = above.parent_path()) {
            if (files.contains(above.string())) {
                return true;
            }
            folders.insert(above.string());
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive_bytes(reinterpret_cast<const char*>(data), size);
    const fs::path sandbox = base() / "s";
    // Two levels down, with a long name: the folder's path is longer than the library's first
    // buffer for an entry name, so that replacing the name really moves it.
    const fs::path folder = sandbox / "updates" / "unpacked-installer";
    fs::remove_all(sandbox);
    fs::create_directories(sandbox / "outside");
    fs::create_directories(folder);
    write_file(sandbox / "updates" / "beside", "beside");
    write_file(sandbox / "outside" / "keep", "kept");
    write_file(sandbox / "outside-file", "untouched");
    const std::map<fs::path, fs::path> planted{{folder / "link", "../../outside"},
                                               {folder / "file-link", "../../outside-file"}};
    for (const auto& [link, target] : planted) {
        fs::create_symlink(target, link);
    }
    const auto before = snapshot(sandbox, folder);

    const auto result = kelmor::framework::updater::extract_zip(archive_bytes, folder);

    FUZZ_LAW(snapshot(sandbox, folder) == before);
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            // Only the links put there before, unchanged (an entry may replace one, not follow it).
            FUZZ_LAW(planted.contains(it->path()) &&
                     fs::read_symlink(it->path()) == planted.at(it->path()));
            continue;
        }
        FUZZ_LAW(fs::is_regular_file(status) || fs::is_directory(status));
        if (fs::is_regular_file(status)) {
            FUZZ_LAW(fs::hard_link_count(it->path()) == 1);
        }
    }

    if (const auto entries = list_entries(archive_bytes)) {
        bool refused = false;  // what the archive holds asks for a refusal
        for (const Entry& entry : *entries) {
            refused |= leaves_folder(entry.name) || !entry.plain;
        }
        refused = refused || names_a_path_twice(*entries);
        if (refused) {
            FUZZ_LAW(!result);
        }
        if (result) {
            for (const Entry& entry : *entries) {
                const auto status = fs::symlink_status(folder / entry.name);
                FUZZ_LAW(entry.file ? fs::is_regular_file(status) : fs::is_directory(status));
            }
        }
    }
    if (result) {
        if (const auto installer = kelmor::framework::updater::find_installer(folder)) {
            FUZZ_LAW(installer->first.parent_path() == folder &&
                     fs::is_regular_file(fs::symlink_status(installer->first)));
        }
    }
    fs::remove_all(sandbox);
    return 0;
}
