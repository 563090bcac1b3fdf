#pragma once
// The releases that with-signed-releases.sh publishes on the update server of
// with-update-servers.sh, as a Windows test program finds them.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "framework/updater/settings.hpp"

namespace kelmor::testing {

inline std::string release_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run through the test's wrappers");
    }
    return value;
}

// A file of the servers' folder (a Linux path, reached through Wine's drive Z:).
inline std::string release_file_path(const std::string& name) {
    return "Z:" + release_environment("KELMOR_TEST_DIR") + "/" + name;
}

inline std::string read_release_file(const std::string& name) {
    std::ifstream in(release_file_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The registration of a launcher at version 0.1.1 that asks for the release of `kind` (zip, nsis
// or msi) and trusts its key and the servers' CA.
inline framework::updater::Registration release_registration(const std::string& kind) {
    framework::updater::Registration registration;
    registration.config_json = read_release_file("config-" + kind + ".json");
    registration.current_version = "0.1.1";
    registration.root_certificates = read_release_file("ca.pem");
    return registration;
}

template <typename T>
T run_to_end(asio::awaitable<T> task) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return result.get();
}

}  // namespace kelmor::testing
