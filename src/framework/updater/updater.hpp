#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "framework/app_handle.hpp"
#include "framework/updater/command_line.hpp"
#include "framework/updater/error.hpp"
#include "framework/updater/headers.hpp"
#include "framework/updater/registration.hpp"
#include "framework/updater/settings.hpp"

// The self-updater: asks the update server whether a newer version of the running program is
// offered, downloads and verifies its installer, starts it and ends the program.
namespace kelmor::framework::updater {

// Product token of the self-updater, sent with every request.
inline constexpr std::string_view USER_AGENT = "kelmor-updater/1.0.0";

// What the updater runs with; fixed once it is built.
struct UpdaterConfig {
    Settings settings;
    base::SemVer current_version;
    BundleType bundle_type = BundleType::unknown;
    std::string target = "windows";
    std::string arch = "x86_64";
    HeaderList headers;             // the added request headers
    std::string root_certificates;  // PEM; empty means the compiled-in roots
    BodyLimits body_limits;
    machine::Machine* machine = nullptr;  // from the registration; never null once built
};

// Called for each downloaded piece with its length and the announced total, if any.
using ChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Called once the whole installer is in memory.
using DownloadFinishedCallback = std::function<void()>;

// An update that a check found: a newer version and its installer for this platform.
class Update {
  public:
    // The offered version in canonical form, without leading "v".
    const std::string& version() const { return version_; }
    const std::string& download_url() const { return download_url_; }
    const std::string& signature() const { return signature_; }
    const std::optional<std::string>& notes() const { return notes_; }
    const std::optional<std::string>& pub_date() const { return pub_date_; }

    // Downloads the installer into memory, verifies it, writes it to a private temporary place,
    // starts it and ends this process with exit code 0. Comes back with a failure, and with success
    // only from a machine that does not end the process it runs in.
    asio::awaitable<std::expected<void, Error>> download_and_install(
        ChunkCallback on_chunk, DownloadFinishedCallback on_finished) const;

    // The steps of download_and_install, for callers that start the installer themselves.
    asio::awaitable<std::expected<std::string, Error>> download(
        ChunkCallback on_chunk, DownloadFinishedCallback on_finished) const;
    // Verifies the installer bytes, writes them into a new private temporary folder and says how
    // to start them.
    struct PreparedInstall {
        InstallerCommand command;
        std::filesystem::path folder;  // holds the installer; the installer's once it runs
    };
    std::expected<PreparedInstall, Error> prepare_install(std::string_view bytes) const;

  private:
    friend class Updater;
    Update(std::shared_ptr<const UpdaterConfig> config, std::string version,
           std::string download_url, std::string signature, std::optional<std::string> notes,
           std::optional<std::string> pub_date);

    std::shared_ptr<const UpdaterConfig> config_;
    std::string version_;
    std::string download_url_;
    std::string signature_;
    std::optional<std::string> notes_;
    std::optional<std::string> pub_date_;
};

class Updater {
  public:
    // Asks each endpoint in turn for the manifest. No update when an endpoint answers 204 or the
    // manifest offers no newer version than the running one.
    asio::awaitable<std::expected<std::optional<Update>, Error>> check() const;

    const UpdaterConfig& config() const { return *config_; }

  private:
    friend class UpdaterBuilder;
    explicit Updater(std::shared_ptr<const UpdaterConfig> config) : config_(std::move(config)) {}
    std::shared_ptr<const UpdaterConfig> config_;
};

class UpdaterBuilder {
  public:
    // An unregistered self-updater gives a builder whose build() fails.
    explicit UpdaterBuilder(std::shared_ptr<const Registration> registration);

    // Adds a request header for the check and the download; fails when the name or the value is
    // not valid in HTTP.
    std::expected<void, Error> header(std::string name, std::string value);

    // Fails when the self-updater is not registered, when the settings name no endpoint, or when
    // the running program's path or folder cannot be determined.
    std::expected<Updater, Error> build() const;

  private:
    std::shared_ptr<const Registration> registration_;
    HeaderList headers_;
};

// A builder from the application's registration.
UpdaterBuilder updater_builder(AppHandle& app);

// The platform keys to look up in a manifest, in order: target-arch-bundle (when the bundle type is
// known), then target-arch.
std::vector<std::string> platform_keys(const UpdaterConfig& config);

}  // namespace kelmor::framework::updater
