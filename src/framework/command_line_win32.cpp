#include "framework/command_line.hpp"
#include "machine/running_program.hpp"

namespace kelmor::framework {

// Windows hands the program one command text; the machine splits it as the system does.
std::vector<std::string> command_line(int, char**) {
    return machine::command_line();
}

}  // namespace kelmor::framework
