/*
 * Implements UniqueFd::reset on POSIX.
 */
#include "base/unique_fd.hpp"

#include <unistd.h>

namespace kelmor::base {

void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // After -1 is set, later resets and the destructor do nothing.
    fd_ = -1;
}

}  // namespace kelmor::base
