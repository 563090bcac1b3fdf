/*
 * Move operations and destructor of RegistryKey: a moved-from key holds NO_HANDLE, so only the
 * last owner still has the handle.
 */
#include "windows/registry.hpp"

#include <utility>

namespace kelmor::windows {

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_HANDLE)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    close();
}

}  // namespace kelmor::windows
