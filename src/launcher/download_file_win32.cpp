#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/private_access.hpp"
#include "launcher/download_file_native.hpp"

namespace kelmor::launcher {

std::optional<NativeDownloadFile> NativeDownloadFile::create_new(
    const std::filesystem::path& path) {
    // The file's whole list, nothing inherited from the folder: the user alone.
    auto access = base::PrivateAccess::make(base::PrivateScope::user);
    if (!access)
        return std::nullopt;
    // CREATE_NEW: an entry of that name, a link included, makes this fail; nothing existing is
    // ever opened. The user's other programs (a virus scanner, an explorer window) may open it
    // meanwhile: the list above keeps everyone else out.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              access->attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return NativeDownloadFile(reinterpret_cast<std::intptr_t>(file));
}

NativeDownloadFile::NativeDownloadFile(NativeDownloadFile&& other) noexcept
    : file_(std::exchange(other.file_, CLOSED)) {}

bool NativeDownloadFile::write_all(std::string_view data) {
    HANDLE file = reinterpret_cast<HANDLE>(file_);
    while (!data.empty()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), part, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

void NativeDownloadFile::close() {
    if (file_ != CLOSED)
        CloseHandle(reinterpret_cast<HANDLE>(std::exchange(file_, CLOSED)));
}

}  // namespace kelmor::launcher
