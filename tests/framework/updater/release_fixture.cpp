/*
 * Builds the test release: it serves and signs an installer, writes a manifest offering it, and
 * turns an updater configuration into the launcher's registration. That configuration asks the
 * test server and trusts the test key.
 */
#include "release_fixture.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "self_update/registration.hpp"

namespace kelmor::testing {

std::string publish_installer(const TestUpdateServer& server, const MinisignKeyPair& key,
                              std::string_view path, std::string_view installer,
                              std::string_view trusted_comment, MinisignKeyPair::Mode mode) {
    server.put(path, installer);
    // The signature covers the exact bytes that are served, and is Base64-encoded as a manifest's
    // signature member carries it.
    return base::base64_encode(key.sign(installer, mode, trusted_comment));
}

std::string manifest_for(std::string_view version, std::string_view platform, std::string_view url,
                         std::string_view signature) {
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Neue Version"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{platform, {{"url", url}, {"signature", signature}}}}}};
    return manifest.dump();
}

base::SemVer launcher_version() {
    // Dereferenced without a check, so the fixed text must remain valid semver.
    return *base::SemVer::parse("0.1.1");
}

std::string updater_config(const TestUpdateServer& server, const MinisignKeyPair& key) {
    nlohmann::json config = {{"endpoints", {server_address(server) + std::string(MANIFEST_PATH)}},
                             {"pubkey", base::base64_encode(key.public_key_file())},
                             {"requireSignedVersion", true},
                             {"windows", {{"installMode", "passive"}}}};
    return config.dump();
}

framework::updater::Registration test_registration(const TestUpdateServer& server,
                                                   const MinisignKeyPair& key) {
    // The configuration text is parsed back into JSON and placed under updater. A refused
    // configuration throws with its message, so a broken fixture fails the test at once.
    auto registration = self_update::launcher_updater_registration(
        {{"updater", nlohmann::json::parse(updater_config(server, key))}}, launcher_version());
    if (!registration) {
        throw std::runtime_error(registration.error());
    }
    // The test CA replaces the root certificates so that the HTTPS connection to the local server
    // can be verified.
    registration->root_certificates = test_pki().ca_pem;
    return std::move(*registration);
}

}  // namespace kelmor::testing
