#pragma once
#include "base/result.hpp"
#include "catalog/product.hpp"
#include "machine/machine.hpp"

namespace kelmor::launcher {

// Refuses to touch a product while a process of it runs: the running check's own message when the
// check fails, the message asking to close the product when it runs.
base::Result<void> refuse_while_running(machine::Machine& machine, catalog::Product product);

}  // namespace kelmor::launcher
