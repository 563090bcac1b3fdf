#pragma once
// The update servers that with-update-servers.sh runs on the Linux side for a Windows test
// program, and running the client's tasks to their end.
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "network/http_client.hpp"

namespace kelmor::testing {

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) +
                                 " is not set: run through with-update-servers.sh");
    return value;
}

// A file of the servers' folder (a Linux path, reached through Wine's drive Z:).
inline std::string server_file(const std::string& name) {
    return "Z:" + environment("KELMOR_TEST_DIR") + "/" + name;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// https://localhost:<port> of the server whose port is in the variable `port_variable`.
inline std::string server_url(const char* port_variable) {
    return "https://localhost:" + environment(port_variable);
}

template <typename T>
T run_task(asio::awaitable<T> task) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return result.get();
}

// A GET to `url` whose body is read to its end: the status and the body, or the error.
struct Fetched {
    long status = 0;
    std::string body;
};
inline network::HttpResult<Fetched> fetch(network::HttpClient& client, std::string url) {
    return run_task([&]() -> asio::awaitable<network::HttpResult<Fetched>> {
        auto response = co_await client.get(std::move(url));
        if (!response)
            co_return std::unexpected(response.error());
        Fetched fetched{response->status(), {}};
        for (;;) {
            auto chunk = co_await response->next_chunk();
            if (!chunk)
                co_return std::unexpected(chunk.error());
            if (!*chunk)
                co_return fetched;
            fetched.body += **chunk;
        }
    }());
}

}  // namespace kelmor::testing
