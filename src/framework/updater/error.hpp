#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmor::framework::updater {

// Why an operation of the self-updater failed. The text is the self-updater's own (English) and is
// meant for diagnostics; applications map failures to their own messages.
enum class ErrorCode : std::uint8_t {
    invalid_header,      // a request header name or value is not valid HTTP
    invalid_settings,    // the settings cannot be read
    no_endpoint,         // the settings name no manifest address
    current_executable,  // the running program's path or folder cannot be determined
    invalid_url,         // an address does not parse as an absolute URL
    client,              // the HTTPS client cannot be built
    network,             // no response: connection, TLS or transport failure
    body_not_json,       // a 2xx manifest body that is not JSON
    invalid_manifest,    // JSON that is no valid manifest
    release_not_found,   // no endpoint answered with a manifest
    target_not_found,    // the manifest has no entry for this platform
    download_status,     // the installer request answered outside 200..299
    body_too_large,      // a manifest or installer body is longer than its bound
    invalid_signature,   // public key or signature unreadable
    verification,        // the signature does not verify
    signed_version,      // the signed version is missing or another one
    unknown_installer,   // the download is no ZIP, NSIS or MSI installer
    archive,             // the ZIP cannot be unpacked safely or holds no installer
    io,                  // a temporary file or folder cannot be created or written
    start,               // the installer cannot be started
};

struct Error {
    ErrorCode code;
    std::string detail;
};

inline Error make_error(ErrorCode code, std::string_view detail) {
    return Error{code, std::string(detail)};
}

}  // namespace kelmor::framework::updater
