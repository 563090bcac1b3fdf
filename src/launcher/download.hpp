#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "catalog/catalog.hpp"
#include "catalog/product.hpp"
#include "framework/app_handle.hpp"
#include "launcher/download_progress.hpp"
#include "machine/machine.hpp"
#include "network/http_client.hpp"

namespace kelmor::launcher {

// Downloads the installer of `package` for `product` from the update server at `base_url` into the
// new file `installer_file` on the machine, hashing it on the way and sending "launcher-progress"
// events through `app`. Succeeds only when the file holds exactly the package's bytes with its
// SHA-256 digest; otherwise one German message. The file is closed when the call returns; whatever
// was written stays on disk for the caller to remove.
asio::awaitable<base::Result<void>> download_package(
    framework::AppHandle& app, network::HttpClient& client, machine::Machine& machine,
    catalog::Product product, catalog::Package package, std::filesystem::path installer_file,
    std::string base_url);

}  // namespace kelmor::launcher
