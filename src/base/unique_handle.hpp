#pragma once
#include <cstdint>
#include <utility>

namespace kelmor::base {

// Owns a Windows kernel handle (a HANDLE, which is void*) and closes it once. Both of Windows' "no
// handle" values, nullptr and INVALID_HANDLE_VALUE, hold none, as functions return one or the
// other on failure. Free of windows.h, so that headers shared with Asio (which wants Winsock 2
// first) can hold one.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(void* handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    bool valid() const { return handle_ != invalid() && handle_ != nullptr; }
    void* get() const { return handle_; }
    // Closes the handle held, if any (unique_handle_win32.cpp).
    void reset();

  private:
    // INVALID_HANDLE_VALUE.
    static void* invalid() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }

    void* handle_ = invalid();
};

}  // namespace kelmor::base
