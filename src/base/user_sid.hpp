#pragma once
// Windows only.
#include <vector>

namespace kelmor::base {

// The SID of the user the process runs as, copied out of the process token; empty when it cannot be
// read.
std::vector<unsigned char> current_user_sid();

}  // namespace kelmor::base
