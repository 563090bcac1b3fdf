#pragma once
// Small helpers shared by the Win32 back ends; included only by *_win32.cpp files.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/utf16.hpp"

namespace kelmor::windows {

// Owns a kernel handle and closes it once.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~UniqueHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline std::wstring wide_from_utf8(std::string_view text) {
    std::u16string units = base::utf16_from_utf8(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string utf8_from_wide(std::wstring_view text) {
    return base::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

}  // namespace kelmor::windows
