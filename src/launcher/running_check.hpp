#pragma once
#include "base/result.hpp"
#include "catalog/product.hpp"
#include "windows/machine.hpp"

namespace kelmor {

// Refuses to touch a product while a process of it runs: the running check's own message when the
// check fails, the message asking to close the product when it runs.
Result<void> refuse_while_running(windows::Machine& machine, Product product);

}  // namespace kelmor
