#pragma once
#include <expected>
#include <string_view>

#include "framework/updater/error.hpp"

namespace kelmor::framework::updater {

// Verifies downloaded installer bytes: `pubkey` and `signature` are each the standard Base64 text
// of a minisign file (public key, signature); both minisign algorithms are accepted. With
// `require_signed_version`, the trusted comment must carry the update's version.
std::expected<void, Error> verify_installer(std::string_view data, std::string_view signature,
                                            std::string_view pubkey, std::string_view version,
                                            bool require_signed_version);

// The signed-version rule: the first tab-separated field of the trusted comment that begins with
// "version:" must name `version` (leading "v" characters ignored on both sides; compared as
// semantic versions when both parse, else byte for byte). Without such a field the rule holds only
// when no signed version is required.
bool signed_version_matches(std::string_view trusted_comment, std::string_view version,
                            bool require_signed_version);

}  // namespace kelmor::framework::updater
