#pragma once
#include <string>
#include <vector>

namespace kelmor::framework {

// The process's command line as UTF-8 texts, the program path first. On Windows it is read from
// the system (argc/argv are ignored); elsewhere argv is taken as bytes.
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace kelmor::framework
