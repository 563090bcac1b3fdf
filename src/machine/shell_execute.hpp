#pragma once
#include <cstdint>
#include <string>

namespace kelmor::machine {

// ShellExecuteW reports success with a value above 32; this names what a value of 32 or less means.
std::string describe_shell_execute_result(std::intptr_t result);

}  // namespace kelmor::machine
