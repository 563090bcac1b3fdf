#include "windows/registry.hpp"

#include <utility>

namespace kelmor::windows {

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, no_handle);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    close();
}

}  // namespace kelmor::windows
