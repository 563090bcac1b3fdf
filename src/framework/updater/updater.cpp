/*
 * Runs the self-update. A builder copies the application's registration and the added headers into
 * a shared UpdaterConfig. check asks the endpoints in order for a manifest and yields an Update
 * when the manifest offers a newer version for this platform. The Update keeps the same config, so
 * its download uses the same headers, certificates, limits and machine. Calls go check, then
 * download and prepare_install, or download_and_install, which chains those and
 * start_installer_and_exit. Each check and each download makes its own HTTP client.
 */
#include "framework/updater/updater.hpp"

#include <utility>

#include "framework/updater/installer_kind.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/platform.hpp"
#include "framework/updater/request_url.hpp"
#include "framework/updater/verify.hpp"
#include "framework/updater/zip.hpp"
#include "network/capped_body.hpp"
#include "network/http_client.hpp"

namespace kelmor::framework::updater {
namespace {

// The added headers, then the self-updater's own: `default_accept` unless an
// Accept header was added, and the User-Agent.
std::vector<std::pair<std::string, std::string>> request_headers(const UpdaterConfig& config,
                                                                 std::string_view default_accept) {
    // The added headers are copied, so the default Accept and the User-Agent never alter the
    // config's own list.
    HeaderList headers = config.headers;
    if (!headers.contains("Accept")) {
        headers.set("Accept", std::string(default_accept));
    }
    headers.set("User-Agent", std::string(USER_AGENT));
    return headers.entries();
}

std::expected<std::shared_ptr<network::HttpClient>, Error> new_client(const UpdaterConfig& config) {
    // Empty roots pick the client's compiled-in set; otherwise the given PEM text is passed.
    auto client = config.root_certificates.empty()
                      ? network::HttpClient::create()
                      : network::HttpClient::create(config.root_certificates);
    if (!client) {
        return std::unexpected(make_error(ErrorCode::client, client.error()));
    }
    return std::move(*client);
}

Error body_too_large(std::uint64_t max_bytes) {
    return make_error(ErrorCode::body_too_large,
                      "the body is longer than " + std::to_string(max_bytes) + " bytes");
}

// Reads the whole body; fails when a piece cannot be read or the body is longer than `max_bytes`,
// as soon as its declared length or the bytes so far say so, without reading on.
asio::awaitable<std::expected<std::string, Error>> read_body(network::HttpResponse& response,
                                                             std::uint64_t max_bytes,
                                                             const ChunkCallback& on_chunk = {}) {
    std::function<void(std::size_t)> on_piece;
    // The adapter exists only when a callback was given, and it adds the response's announced
    // length to each piece's size.
    if (on_chunk) {
        on_piece = [&](std::size_t size) { on_chunk(size, response.content_length()); };
    }
    auto body = co_await network::read_capped_body(response, max_bytes, std::move(on_piece));
    if (!body) {
        // A body over the limit becomes body_too_large naming the limit; any other failure becomes
        // a network error with the transfer's description.
        if (body.error().too_large()) {
            co_return std::unexpected(body_too_large(max_bytes));
        }
        co_return std::unexpected(
            make_error(ErrorCode::network, body.error().transfer->description));
    }
    co_return std::move(*body);
}

std::string utf8_path(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::vector<std::string> platform_keys(const UpdaterConfig& config) {
    // Example: target windows, arch x86_64 and bundle type nsis give windows-x86_64-nsis, then
    // windows-x86_64; an unknown bundle type gives only windows-x86_64.
    std::string target_arch = config.target + "-" + config.arch;
    std::vector<std::string> keys;
    if (config.bundle_type != BundleType::unknown) {
        keys.push_back(target_arch + "-" + std::string(bundle_type_name(config.bundle_type)));
    }
    keys.push_back(std::move(target_arch));
    return keys;
}

// --- builder ---

UpdaterBuilder::UpdaterBuilder(std::shared_ptr<const Registration> registration)
    : registration_(std::move(registration)) {}

std::expected<void, Error> UpdaterBuilder::header(std::string name, std::string value) {
    // Both are checked before anything is stored, so a rejected header leaves the list unchanged.
    if (!is_valid_header_name(name)) {
        return std::unexpected(make_error(ErrorCode::invalid_header, "invalid header name"));
    }
    if (!is_valid_header_value(value)) {
        return std::unexpected(make_error(ErrorCode::invalid_header, "invalid header value"));
    }
    headers_.set(std::move(name), std::move(value));
    return {};
}

std::expected<Updater, Error> UpdaterBuilder::build() const {
    if (!registration_) {
        return std::unexpected(
            make_error(ErrorCode::invalid_settings, "the self-updater is not registered"));
    }
    if (registration_->settings.endpoints.empty()) {
        return std::unexpected(make_error(ErrorCode::no_endpoint, "no update endpoint"));
    }
    // The path is asked of the registered machine, so a machine handed in by tests decides this
    // too.
    if (!registration_->machine->current_executable()) {
        return std::unexpected(
            make_error(ErrorCode::current_executable, "the running program's path is unknown"));
    }
    // Everything is copied into a fresh config, so headers added to the builder afterwards do not
    // reach this Updater.
    auto config = std::make_shared<UpdaterConfig>();
    config->settings = registration_->settings;
    config->current_version = registration_->current_version;
    config->bundle_type = registration_->bundle_type;
    config->headers = headers_;
    config->root_certificates = registration_->root_certificates;
    config->body_limits = registration_->body_limits;
    config->machine = registration_->machine;
    return Updater(std::move(config));
}

void register_updater(AppHandle& app, Registration registration) {
    app.set_facility_state(std::make_shared<const Registration>(std::move(registration)));
}

std::shared_ptr<const Registration> updater_registration(const AppHandle& app) {
    return app.facility_state<Registration>();
}

UpdaterBuilder updater_builder(AppHandle& app) {
    return UpdaterBuilder(updater_registration(app));
}

// --- check ---

asio::awaitable<std::expected<std::optional<Update>, Error>> Updater::check() const {
    const UpdaterConfig& config = *config_;
    auto headers = request_headers(config, "application/json");
    std::string current_version = config.current_version.to_string();
    EndpointValues values{current_version, config.target, config.arch,
                          bundle_type_name(config.bundle_type)};
    // One client serves all endpoints of this check.
    auto client = new_client(config);
    if (!client) {
        co_return std::unexpected(client.error());
    }

    std::optional<Error> remembered;
    std::optional<Manifest> manifest;
    for (const std::string& endpoint : config.settings.endpoints) {
        auto url = format_endpoint(endpoint, values);
        // A template that gives no absolute URL stops the check at once, without trying later
        // endpoints.
        if (!url) {
            co_return std::unexpected(url.error());
        }
        auto response = co_await (*client)->get(std::move(*url), headers);
        if (!response) {
            // A failed request is remembered and the next endpoint is tried.
            remembered = make_error(ErrorCode::network, response.error().description);
            continue;
        }
        long status = response->status();
        // 204 means no update, and it ends the check without asking the remaining endpoints.
        if (status == 204) {
            co_return std::nullopt;
        }
        // Any other status outside 200 to 299 moves on to the next endpoint without recording an
        // error.
        if (!is_success(status)) {
            continue;
        }
        auto body = co_await read_body(*response, config.body_limits.manifest);
        // A body that cannot be read, or one over the manifest limit (1 MiB by default), ends the
        // check.
        if (!body) {
            co_return std::unexpected(body.error());
        }
        auto read = read_manifest(*body);
        if (!read) {
            // A body that is not JSON ends the check; other manifest errors are remembered and the
            // next endpoint is tried.
            if (read.error().code == ErrorCode::body_not_json) {
                co_return std::unexpected(read.error());
            }
            remembered = read.error();
            continue;
        }
        manifest = std::move(*read);
        break;
    }
    if (remembered) {
        co_return std::unexpected(std::move(*remembered));
    }
    // With no manifest and no remembered error, every endpoint tried answered with a status
    // outside 200 to 299.
    if (!manifest) {
        co_return std::unexpected(
            make_error(ErrorCode::release_not_found, "no endpoint offered a manifest"));
    }
    // Only a strictly newer version counts as an update; the same or an older one gives no update.
    if (!(manifest->version > config.current_version)) {
        co_return std::nullopt;
    }
    auto keys = platform_keys(config);
    auto entry = select_platform(*manifest, keys);
    // The message names keys.back(), the plain target-arch key, which platform_keys always puts
    // last.
    if (!entry) {
        co_return std::unexpected(make_error(ErrorCode::target_not_found,
                                             "the manifest has no installer for " + keys.back()));
    }
    co_return Update(config_, manifest->version.to_string(), std::move(entry->url),
                     std::move(entry->signature), std::move(manifest->notes),
                     std::move(manifest->pub_date));
}

// --- download and install ---

Update::Update(std::shared_ptr<const UpdaterConfig> config, std::string version,
               std::string download_url, std::string signature, std::optional<std::string> notes,
               std::optional<std::string> pub_date)
    : config_(std::move(config)),
      version_(std::move(version)),
      download_url_(std::move(download_url)),
      signature_(std::move(signature)),
      notes_(std::move(notes)),
      pub_date_(std::move(pub_date)) {}

asio::awaitable<std::expected<std::string, Error>> Update::download(
    ChunkCallback on_chunk, DownloadFinishedCallback on_finished) const {
    auto client = new_client(*config_);
    if (!client) {
        co_return std::unexpected(client.error());
    }
    // Uses application/octet-stream as the default Accept, with the same added headers as the
    // check.
    auto response = co_await (*client)->get(download_url_,
                                            request_headers(*config_, "application/octet-stream"));
    if (!response) {
        co_return std::unexpected(make_error(ErrorCode::network, response.error().description));
    }
    // A status outside 200 to 299 fails with its number in the message, before any body is read.
    if (!is_success(response->status())) {
        co_return std::unexpected(make_error(
            ErrorCode::download_status,
            "the installer download answered with status " + std::to_string(response->status())));
    }
    auto body = co_await read_body(*response, config_->body_limits.installer, on_chunk);
    // on_finished runs only when the whole body arrived within the installer limit; the body or
    // its error is returned either way.
    if (body && on_finished) {
        on_finished();
    }
    co_return body;
}

std::expected<Update::PreparedInstall, Error> Update::prepare_install(
    std::string_view bytes) const {
    const Settings& settings = config_->settings;
    // The signature is checked first, so this method writes nothing to disk for a download that
    // fails verification.
    if (auto verified = verify_installer(bytes, signature_, settings.pubkey, version_,
                                         settings.require_signed_version);
        !verified) {
        return std::unexpected(verified.error());
    }
    auto kind = detect_installer_kind(bytes);
    if (!kind) {
        return std::unexpected(
            make_error(ErrorCode::unknown_installer, "the download is no installer"));
    }
    machine::Machine& machine = *config_->machine;
    auto created = create_private_temp_folder(machine);
    if (!created) {
        return std::unexpected(created.error());
    }
    // The folder is removed again on any early return below, until keep() is called.
    TempFolder folder(std::move(*created));
    std::filesystem::path installer;
    InstallerKind installer_kind = *kind;
    if (*kind == InstallerKind::zip) {
        if (auto extracted = extract_zip(bytes, folder.path()); !extracted) {
            return std::unexpected(extracted.error());
        }
        auto found = find_installer(folder.path());
        if (!found) {
            return std::unexpected(
                make_error(ErrorCode::archive, "the archive holds no .exe or .msi"));
        }
        // For an archive, the installer's kind comes from the file found inside, not from the
        // download itself.
        std::tie(installer, installer_kind) = std::move(*found);
        if (auto startable = make_startable(machine, installer); !startable) {
            return std::unexpected(startable.error());
        }
    } else {
        // A download that is itself an installer gets a fixed name by kind: .msi for msi, .exe for
        // anything else.
        installer = folder.path() /
                    (*kind == InstallerKind::msi ? "launcher-update.msi" : "launcher-update.exe");
        if (auto written = write_new_file(machine, installer, bytes); !written) {
            return std::unexpected(written.error());
        }
    }
    std::vector<std::string> restart_arguments = machine.current_arguments();
    // The command follows the kind found, msi or nsis; only the msi command also receives the
    // system folder.
    PreparedInstall prepared{
        installer_kind == InstallerKind::msi
            ? msi_command(utf8_path(installer), settings.install_mode, restart_arguments,
                          machine.system_folder())
            : nsis_command(utf8_path(installer), settings.install_mode, restart_arguments),
        folder.path()};
    // Kept only after every step has succeeded; from here the caller owns the folder through
    // PreparedInstall.
    folder.keep();
    return prepared;
}

asio::awaitable<std::expected<void, Error>> Update::download_and_install(
    ChunkCallback on_chunk, DownloadFinishedCallback on_finished) const {
    auto bytes = co_await download(std::move(on_chunk), std::move(on_finished));
    if (!bytes) {
        co_return std::unexpected(bytes.error());
    }
    // The downloaded bytes are verified and written before anything is started.
    auto prepared = prepare_install(*bytes);
    if (!prepared) {
        co_return std::unexpected(prepared.error());
    }
    TempFolder folder(prepared->folder);  // removed again should the installer not start
    auto started = start_installer_and_exit(*config_->machine, prepared->command);
    if (started) {
        folder.keep();  // the installer's now, on a machine that did not end the process
    }
    co_return started;
}

}  // namespace kelmor::framework::updater
