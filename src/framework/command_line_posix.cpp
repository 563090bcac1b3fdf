/*
 * Turns argv into UTF-8 texts on POSIX, converting each argument lossily, program path first.
 */
#include "base/utf8.hpp"
#include "framework/command_line.hpp"

namespace kelmor::framework {

std::vector<std::string> command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(base::utf8_lossy(argv[i]));
    return args;
}

}  // namespace kelmor::framework
