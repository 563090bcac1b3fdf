#pragma once
#include <string>
#include <vector>

#include "framework/app_handle.hpp"

namespace kelmor::program {

// A later start handed over its command line: preselect the product it names, if any, then bring
// the window "main" to the front. The working folder is not used; the launcher's state is not
// touched. Runs on the main thread; every failure is ignored.
void on_second_instance(framework::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace kelmor::program
