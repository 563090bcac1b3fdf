#pragma once
#include "base/base64.hpp"

namespace kelmor::testing {

// The tests' encoder is the program's own (libsodium's, apart from the strict decoder under test).
using kelmor::base::base64_encode;

}  // namespace kelmor::testing
