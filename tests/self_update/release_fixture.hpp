#pragma once
#include <string>
#include <string_view>

#include "framework/updater/settings.hpp"
#include "minisign_fixture.hpp"
#include "network_fixture.hpp"

namespace kelmor::testing {

inline constexpr std::string_view MANIFEST_PATH = "/launcher/stable.json";

// Serves `installer` at `path` and returns the Base64 text of its minisign signature (made by the
// `minisign` program with that trusted comment), as a manifest carries it.
std::string publish_installer(const TestUpdateServer& server, const MinisignKeyPair& key,
                              std::string_view path, std::string_view installer,
                              std::string_view trusted_comment,
                              MinisignKeyPair::Mode mode = MinisignKeyPair::Mode::prehashed);

// A manifest offering `version` with one platform entry.
std::string manifest_for(std::string_view version, std::string_view platform, std::string_view url,
                         std::string_view signature);

// The "updater" configuration object for a launcher that asks `server` and trusts `key`.
std::string updater_config(const TestUpdateServer& server, const MinisignKeyPair& key);

// The launcher's registration against the test server, as start-up would make it, with the
// server's CA as the trusted roots.
framework::updater::Registration test_registration(const TestUpdateServer& server,
                                                   const MinisignKeyPair& key);

// A stand-in installer: a script that writes the arguments it was started with, one per line, to
// the file named by KELMOR_TEST_INSTALLER_RECORD.
std::string recording_installer_script();

}  // namespace kelmor::testing
