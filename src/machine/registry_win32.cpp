/*
 * Opens registry keys for reading and reads their values through the Win32 registry API,
 * converting UTF-8 names to wide strings first. The opened handle goes into the returned key, and
 * KeyCloser releases it with RegCloseKey.
 */
#include "machine/registry.hpp"

#include <windows.h>

#include "base/wide.hpp"

namespace kelmor::machine {

using base::wide_from_utf8;

std::optional<RegistryKey> RegistryKey::open(Hive hive, std::string_view subkey,
                                             RegistryView view) {
    // Any hive other than current_user maps to HKEY_LOCAL_MACHINE.
    HKEY root = hive == Hive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    // The view's numeric value is ORed into KEY_READ as access bits.
    if (RegOpenKeyExW(root, wide_from_utf8(subkey).c_str(), 0, KEY_READ | static_cast<REGSAM>(view),
                      &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return RegistryKey(Handle(key));
}

std::optional<RegistryValue> RegistryKey::read(std::string_view name) const {
    const HKEY key = static_cast<HKEY>(handle_.get());
    const std::wstring value_name = wide_from_utf8(name);
    RegistryValue value;
    DWORD size = 0;
    // The value may grow between asking for its size and reading it; ask again then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0;
        if (RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The first query gives the size and the second fills a buffer of that size, which is then
        // shrunk to what was written. ERROR_MORE_DATA restarts the pair, and after eight tries
        // nothing is returned.
        value.data.resize(size);
        const LSTATUS status =
            RegQueryValueExW(key, value_name.c_str(), nullptr, &type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            value.type = type;
            value.data.resize(size);
            return value;
        }
        if (status != ERROR_MORE_DATA) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void RegistryKey::KeyCloser::operator()(void* key) const noexcept {
    RegCloseKey(static_cast<HKEY>(key));
}

}  // namespace kelmor::machine
