#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/application.hpp"
#include "network/http_client.hpp"

namespace kelmor {

// Creates the Launcher state from the shared client and this start's command line (its product
// preselection), hands it to the framework as managed state and installs dispatch_command as the
// handler of every command call.
void manage_launcher(framework::Builder& builder, std::shared_ptr<HttpClient> client,
                     const std::vector<std::string>& args);

}  // namespace kelmor
