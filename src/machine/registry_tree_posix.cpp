/*
 * Keeps the registry tree on disk. Key paths are split, mapped to their view and escaped, then
 * walked folder by folder with a lookup that ignores ASCII case, and missing folders are created
 * on request. Values are files named by the escaped value name and a type suffix; stored_values
 * scans a key folder and decodes those names for every reader and writer. Writers never change a
 * value file in place: write_value renames a finished temporary file over the target, and
 * delete_key renames the key aside before removing it, so readers see the old state or the new
 * one. Internal files and folders start with a dot, which no escaped name does, so scans pass over
 * them.
 */
#include "machine/registry_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "base/ascii.hpp"

namespace kelmor::machine::registry_tree {
namespace fs = std::filesystem;
namespace {

// For example "a/b%" becomes "a%2Fb%25" and ".x.y" becomes "%2Ex.y"; a dot after the first
// character stays as it is.
std::string escape_name(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '%' || c == '/' || (i == 0 && c == '.')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Decodes any "%" followed by two hex digits of either case, not only the three escapes. "%2f"
// gives "/", while "%1z" and a trailing "%4" stay as written.
std::string unescape_name(std::string_view stored) {
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        unsigned byte = 0;
        if (stored[i] == '%' && i + 2 < stored.size() &&
            std::from_chars(stored.data() + i + 1, stored.data() + i + 3, byte, 16).ptr ==
                stored.data() + i + 3) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}

base::UniqueFd open_folder(const fs::path& folder) {
    return base::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Calls visit(name, is_folder) for every entry of an open folder. The folder is opened anew so that
// concurrent scans of one key do not share a read position.
template <typename Visit>
void for_each_entry(int folder, Visit visit) {
    // fdopendir takes over fd, so closedir closes it; fd is closed by hand only when fdopendir
    // fails.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool is_folder = entry->d_type == DT_DIR;
        // Some file systems report no type, and fstatat without following links then decides. A
        // link to a folder therefore counts as a file, as it does for DT_LNK.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            is_folder = ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(info.st_mode);
        }
        visit(name, is_folder);
    }
    ::closedir(dir);
}

// The subkey folder whose stored name matches `escaped`, the exact spelling first.
std::optional<std::string> find_subkey_folder(int folder, const std::string& escaped) {
    struct stat info {};
    // The direct lookup spares a scan when the spelling matches exactly. Otherwise the first
    // folder the scan yields whose name matches without ASCII case wins.
    if (::fstatat(folder, escaped.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
        return escaped;
    }
    std::optional<std::string> found;
    for_each_entry(folder, [&](std::string_view name, bool is_folder) {
        if (!found && is_folder && base::ascii_iequal(name, escaped)) {
            found = std::string(name);
        }
    });
    return found;
}

// file is the name on disk, name is the unescaped value name, and type is the code read from the
// suffix.
struct StoredValue {
    std::string file;
    std::string name;
    std::uint32_t type;
};

std::vector<StoredValue> stored_values(int folder) {
    std::vector<StoredValue> values;
    for_each_entry(folder, [&](std::string_view file, bool is_folder) {
        // The last dot splits the name, so "a.b.REG_SZ" is the value "a.b" and ".REG_SZ" is the
        // default value with an empty name.
        const std::size_t dot = file.rfind('.');
        // A file that starts with a dot and has a later dot is internal, because an escaped name
        // never starts with a dot. A file whose only dot is the first one goes on to the type
        // check.
        if (is_folder || dot == std::string_view::npos || (dot > 0 && file[0] == '.')) {
            return;
        }
        const std::optional<std::uint32_t> type = registry_type_from_name(file.substr(dot + 1));
        if (type) {  // temporary files (".tmp-...") carry no type and are passed over
            values.push_back({std::string(file), unescape_name(file.substr(0, dot)), *type});
        }
    });
    return values;
}

// Reads the whole file in 4096-byte pieces and retries reads cut short by signals. An empty file
// is an empty value; any other read error gives nothing.
std::optional<std::vector<unsigned char>> read_file(int folder, const std::string& file) {
    base::UniqueFd fd(::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::vector<unsigned char> data;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return data;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
}

// Loops over partial writes. A write that returns 0 counts as failure, so the loop cannot spin.
bool write_all(int fd, const std::vector<unsigned char>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Walks from the hive folder one component at a time and returns the path as spelled on disk, so
// "software" finds a folder named "Software". An empty subkey gives the hive folder itself.
std::optional<fs::path> walk_to_key(Hive hive, std::string_view subkey, RegistryView view,
                                    bool create) {
    const std::optional<fs::path> root = root_folder();
    if (!root) {
        return std::nullopt;
    }
    fs::path folder = *root / hive_name(hive);
    if (create) {
        std::error_code ignored;
        // A failure here is not checked, because the open of the first component then fails
        // instead.
        fs::create_directories(folder, ignored);
    }
    for (const std::string& component : stored_key_path(hive, subkey, view)) {
        const base::UniqueFd fd = open_folder(folder);
        if (!fd.valid()) {
            return std::nullopt;
        }
        const std::string escaped = escape_name(component);
        std::optional<std::string> entry = find_subkey_folder(fd.get(), escaped);
        // EEXIST means another writer made the folder first. In either case a fresh lookup gives
        // the spelling on disk.
        if (!entry && create &&
            (::mkdirat(fd.get(), escaped.c_str(), 0755) == 0 || errno == EEXIST)) {
            entry = find_subkey_folder(fd.get(), escaped);
        }
        if (!entry) {
            return std::nullopt;
        }
        folder /= *entry;
    }
    return folder;
}

}  // namespace

std::optional<fs::path> root_folder() {
    if (const char* root = std::getenv("KELMOR_REGISTRY_ROOT"); root != nullptr && *root != '\0') {
        return fs::path(root);
    }
    // A relative XDG_DATA_HOME is ignored, and an empty KELMOR_REGISTRY_ROOT or HOME counts as
    // unset.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return fs::path(data) / "kelmor-registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".local" / "share" / "kelmor-registry";
    }
    return std::nullopt;
}

std::string_view hive_name(Hive hive) {
    return hive == Hive::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::vector<std::string> stored_key_path(Hive hive, std::string_view subkey, RegistryView view) {
    std::vector<std::string> components;
    // Running up to begin == size keeps the last component. Empty components from doubled or outer
    // back slashes are dropped, so "\Software\\X\" gives Software, X.
    for (std::size_t begin = 0; begin <= subkey.size();) {
        std::size_t end = subkey.find('\\', begin);
        if (end == std::string_view::npos) {
            end = subkey.size();
        }
        if (end > begin) {
            components.emplace_back(subkey.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    // Only HKLM's 32-bit view under Software is redirected, and a path that already names
    // WOW6432Node second is left alone. For example, "Software\X" becomes Software, WOW6432Node,
    // X.
    if (hive == Hive::local_machine && view == RegistryView::bits32 && !components.empty() &&
        base::ascii_iequal(components[0], "Software") &&
        (components.size() < 2 || !base::ascii_iequal(components[1], "WOW6432Node"))) {
        components.insert(components.begin() + 1, "WOW6432Node");
    }
    return components;
}

std::optional<fs::path> find_key(Hive hive, std::string_view subkey, RegistryView view) {
    return walk_to_key(hive, subkey, view, false);
}

std::optional<fs::path> create_key(Hive hive, std::string_view subkey, RegistryView view) {
    return walk_to_key(hive, subkey, view, true);
}

bool delete_key(Hive hive, std::string_view subkey, RegistryView view) {
    const std::optional<fs::path> folder = find_key(hive, subkey, view);
    // An empty path would be the hive folder itself, which is never removed.
    if (!folder || stored_key_path(hive, subkey, view).empty()) {
        return false;
    }
    // Moved aside first so that readers see the whole key vanish at once.
    std::string grave = (folder->parent_path() / ".deleted-XXXXXX").string();
    // The grave is made in the key's own parent, so the rename stays on one file system. Its
    // leading dot hides it from scans, and rename may replace it because it is empty.
    if (::mkdtemp(grave.data()) == nullptr) {
        return false;
    }
    if (::rename(folder->c_str(), grave.c_str()) != 0) {
        ::rmdir(grave.c_str());
        return false;
    }
    std::error_code ignored;
    // Removal errors are ignored: the key is already gone from view, and anything left stays
    // hidden under its dot name.
    fs::remove_all(grave, ignored);
    return true;
}

std::optional<RegistryValue> read_value(int key_folder, std::string_view name) {
    // A writer may replace the file between the scan and the read; one more scan then finds the
    // new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const StoredValue& stored : stored_values(key_folder)) {
            if (base::ascii_iequal(stored.name, name)) {
                if (std::optional<std::vector<unsigned char>> data =
                        read_file(key_folder, stored.file)) {
                    return RegistryValue{stored.type, std::move(*data)};
                }
                // A matching file that cannot be read ends this scan, and the second attempt scans
                // again.
                break;
            }
        }
    }
    return std::nullopt;
}

bool write_value(const fs::path& key_folder, std::string_view name, const RegistryValue& value) {
    const std::optional<std::string_view> type_name = registry_type_name(value.type);
    const base::UniqueFd folder = open_folder(key_folder);
    if (!type_name || !folder.valid()) {
        return false;
    }
    // The temporary file sits in the key folder, so the rename stays on one file system and
    // replaces the target at once.
    std::string temporary = (key_folder / ".tmp-XXXXXX").string();
    const base::UniqueFd file(::mkstemp(temporary.data()));
    if (!file.valid()) {
        return false;
    }
    const std::string target = escape_name(name) + "." + std::string(*type_name);
    // The list is taken before the rename, so the new file is not in it. Afterwards every other
    // file of the same name, with another type or spelling, is removed.
    std::vector<StoredValue> previous = stored_values(folder.get());
    if (!write_all(file.get(), value.data) ||
        ::renameat(folder.get(), fs::path(temporary).filename().c_str(), folder.get(),
                   target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    for (const StoredValue& stored : previous) {
        if (stored.file != target && base::ascii_iequal(stored.name, name)) {
            ::unlinkat(folder.get(), stored.file.c_str(), 0);
        }
    }
    return true;
}

// Removes every file of that name, whatever its type or spelling, and gives true when at least one
// was removed.
bool delete_value(const fs::path& key_folder, std::string_view name) {
    const base::UniqueFd folder = open_folder(key_folder);
    bool removed = false;
    if (folder.valid()) {
        for (const StoredValue& stored : stored_values(folder.get())) {
            if (base::ascii_iequal(stored.name, name) &&
                ::unlinkat(folder.get(), stored.file.c_str(), 0) == 0) {
                removed = true;
            }
        }
    }
    return removed;
}

// Values whose file cannot be read are left out. Names sort byte by byte, so "Zeta" comes before
// "alpha".
std::vector<NamedValue> list_values(const fs::path& key_folder) {
    std::vector<NamedValue> values;
    const base::UniqueFd folder = open_folder(key_folder);
    if (folder.valid()) {
        for (StoredValue& stored : stored_values(folder.get())) {
            if (std::optional<std::vector<unsigned char>> data =
                    read_file(folder.get(), stored.file)) {
                values.push_back({std::move(stored.name), {stored.type, std::move(*data)}});
            }
        }
    }
    std::sort(values.begin(), values.end(),
              [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; });
    return values;
}

std::vector<std::string> list_subkeys(const fs::path& key_folder) {
    std::vector<std::string> names;
    const base::UniqueFd folder = open_folder(key_folder);
    if (folder.valid()) {
        for_each_entry(folder.get(), [&](std::string_view name, bool is_folder) {
            // Folders that start with a dot are internal, such as a key that is being deleted.
            if (is_folder && !name.starts_with('.')) {
                names.push_back(unescape_name(name));
            }
        });
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelmor::machine::registry_tree
