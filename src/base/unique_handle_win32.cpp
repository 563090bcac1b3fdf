/*
 * Windows half of UniqueHandle: reset closes a valid handle once, then marks it invalid.
 */
#include "base/unique_handle.hpp"

#include <windows.h>

namespace kelmor::base {

void UniqueHandle::reset() {
    if (valid()) {
        CloseHandle(handle_);
    }
    handle_ = invalid();
}

}  // namespace kelmor::base
