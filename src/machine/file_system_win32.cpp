/*
 * Windows back ends of the file-system helpers. The plain-file check opens the entry itself
 * without following a reparse point, refuses folders and name-surrogate links from its attribute
 * tag, then asks that same handle for its normalised final path. Temporary folders get random
 * names under the user's temporary directory and are created with private access attributes,
 * retrying when a name is taken.
 */
#include "machine/file_system.hpp"

#include <windows.h>

#include <random>
#include <string>

#include "base/private_access.hpp"
#include "base/unique_handle.hpp"
#include "base/wide.hpp"

namespace kelmor::machine {

using base::UniqueHandle;
using base::wide_from_utf8;

namespace {

// The user's temporary directory: GetTempPath2W where the system offers it, else GetTempPathW.
std::optional<std::wstring> temp_directory() {
    using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W is looked up at run time rather than imported, so systems whose kernel32 lacks
    // it fall back to GetTempPathW.
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W");
    auto get_temp_path2 = reinterpret_cast<GetTempPath2WFn>(reinterpret_cast<void (*)()>(proc));
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD length = get_temp_path2 != nullptr
                             ? get_temp_path2(static_cast<DWORD>(buffer.size()), buffer.data())
                             : GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // On success the returned length excludes the terminating zero; a length that does not fit the
    // buffer is the size that would have been needed, so it counts as failure.
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}

}  // namespace

std::optional<std::filesystem::path> canonical_plain_file(const std::filesystem::path& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened so that it can be recognised and refused;
    // only attributes are read, with every share mode allowed.
    UniqueHandle file(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info)) {
        return std::nullopt;
    }
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    // Only name-surrogate reparse points count as links; an entry with any other reparse tag still
    // passes as a plain file.
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsReparseTagNameSurrogate(info.ReparseTag)) {
        return std::nullopt;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                       static_cast<DWORD>(final_path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < final_path.size()) {
            final_path.resize(length);
            return std::filesystem::path(std::move(final_path));
        }
        final_path.resize(length);  // too small: `length` includes the terminating U+0000
    }
}

std::optional<std::filesystem::path> create_temp_folder(std::string_view prefix) {
    std::optional<std::wstring> base = temp_directory();
    if (!base) {
        return std::nullopt;
    }
    // The installer runs from the folder: whoever could write to it could put libraries beside it
    // that the installer loads.
    auto access = base::PrivateAccess::make(base::PrivateScope::installer_folder);
    if (!access) {
        return std::nullopt;
    }
    // Thirty-six characters over six places; a name that already exists costs one of at most 100
    // attempts, while any other error ends the search at once.
    constexpr std::wstring_view alphabet = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = *base + wide_from_utf8(prefix);
        for (int i = 0; i < 6; ++i) {
            folder += alphabet[pick(random)];
        }
        // The folder is created with the private attributes directly, so it never exists with
        // broader access.
        if (CreateDirectoryW(folder.c_str(), access->attributes())) {
            return std::filesystem::path(std::move(folder));
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::expected<void, std::error_code> make_startable(const std::filesystem::path&) {
    return {};
}

}  // namespace kelmor::machine
