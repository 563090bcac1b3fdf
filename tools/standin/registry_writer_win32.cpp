/*
 * Windows writes go to the real registry through the UTF-16 API. root_of maps the hive, and the
 * view's value is ORed as is into each access mask, so it chooses between the 32- and 64-bit
 * views. Each function closes every key it opens before returning.
 */
#include "registry_writer.hpp"

#include <windows.h>

#include <string>

#include "base/wide.hpp"
#include "machine/registry_value.hpp"

namespace kelmor::standin {
namespace {

HKEY root_of(machine::Hive hive) {
    // Any hive other than current_user maps to HKEY_LOCAL_MACHINE.
    return hive == machine::Hive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace

bool write_string(machine::Hive hive, std::string_view key, machine::RegistryView view,
                  std::string_view name, std::string_view text) {
    HKEY opened = nullptr;
    // RegCreateKeyExW creates any missing parent keys along with the key itself and opens an
    // existing key unchanged.
    if (RegCreateKeyExW(root_of(hive), base::wide_from_utf8(key).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | static_cast<REGSAM>(view), nullptr,
                        &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::vector<unsigned char> data = machine::registry_string_data(text);
    // The bytes from registry_string_data go in with their full length as the REG_SZ data size.
    const LSTATUS status = RegSetValueExW(opened, base::wide_from_utf8(name).c_str(), 0, REG_SZ,
                                          data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(opened);
    return status == ERROR_SUCCESS;
}

void delete_key(machine::Hive hive, std::string_view key, machine::RegistryView view) {
    const std::wstring subkey = base::wide_from_utf8(key);
    HKEY opened = nullptr;
    // The key is opened with the access rights that RegDeleteTreeW needs on it. A missing or
    // inaccessible key makes the function return without doing anything.
    if (RegOpenKeyExW(root_of(hive), subkey.c_str(), 0,
                      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE |
                          static_cast<REGSAM>(view),
                      &opened) != ERROR_SUCCESS) {
        return;
    }
    // RegDeleteTreeW empties the key; the key itself goes in the same view.
    RegDeleteTreeW(opened, nullptr);
    RegCloseKey(opened);
    RegDeleteKeyExW(root_of(hive), subkey.c_str(), static_cast<REGSAM>(view), 0);
}

}  // namespace kelmor::standin
