/*
 * Checks verify_installer, which takes the installer bytes, a Base64 signature, a Base64 public
 * key file, the expected version and whether a signed version is required, and answers with
 * ErrorCode values. WithKeyPairs supplies signer for valid signatures and stranger for a foreign
 * key, and each signs in prehashed and in legacy mode. signed_version_matches is checked on its
 * own, on the trusted comment text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/updater/verify.hpp"
#include "minisign_fixture.hpp"

namespace kelmor::framework::updater {
namespace {

using testing::base64_encode;
using testing::MinisignKeyPair;
using Mode = MinisignKeyPair::Mode;

class VerifyInstaller : public testing::WithKeyPairs {
  protected:
    // The whole public key file, Base64-encoded. The bare key line is refused below.
    static std::string pubkey() { return base::base64_encode(signer->public_key_file()); }

    const std::string installer_ = "MZ\x90 installer bytes";
};

TEST_F(VerifyInstaller, SignedVersionRuleForBothAlgorithms) {
    struct Case {
        const char* trusted_comment;
        std::optional<ErrorCode> error;
    };
    // With the version required, the trusted comment must hold a version: field, at its start or
    // after a tab, that matches 0.2.0. A leading v is allowed, and a match in the first of two
    // fields passes. A build suffix, a missing field, or a field after other text fails with
    // signed_version.
    const Case cases[] = {
        {"timestamp:1\tfile:setup.exe\tversion:0.2.0", std::nullopt},
        {"version:v0.2.0", std::nullopt},
        {"version:0.2.0\tversion:0.3.0", std::nullopt},
        {"timestamp:1\tfile:setup.exe", ErrorCode::signed_version},
        {"version:0.3.0", ErrorCode::signed_version},
        {"version:0.2.0+build", ErrorCode::signed_version},
        {"release version:0.2.0", ErrorCode::signed_version},
    };
    for (Mode mode : {Mode::prehashed, Mode::legacy}) {
        for (const Case& c : cases) {
            std::string signature =
                base::base64_encode(signer->sign(installer_, mode, c.trusted_comment));
            auto result = verify_installer(installer_, signature, pubkey(), "0.2.0", true);
            if (c.error) {
                ASSERT_FALSE(result) << c.trusted_comment;
                EXPECT_EQ(result.error().code, *c.error) << c.trusted_comment;
            } else {
                EXPECT_TRUE(result) << c.trusted_comment << ": " << result.error().detail;
            }
        }
    }
}

TEST_F(VerifyInstaller, WithoutRequiredVersionAMissingFieldPasses) {
    std::string signature =
        base::base64_encode(signer->sign(installer_, Mode::prehashed, "no fields"));
    // Without the requirement, a comment with no version field passes. A version field that names
    // another version still fails.
    EXPECT_TRUE(verify_installer(installer_, signature, pubkey(), "0.2.0", false));
    std::string other =
        base::base64_encode(signer->sign(installer_, Mode::prehashed, "version:0.1.0"));
    EXPECT_FALSE(verify_installer(installer_, other, pubkey(), "0.2.0", false));
}

TEST_F(VerifyInstaller, RefusesOtherKeysOtherBytesAndUnreadableText) {
    std::string good =
        base::base64_encode(signer->sign(installer_, Mode::prehashed, "version:0.2.0"));
    std::string foreign =
        base::base64_encode(stranger->sign(installer_, Mode::prehashed, "version:0.2.0"));
    struct Case {
        const char* name;
        std::string data, signature, pubkey;
        ErrorCode error;
    };
    // A foreign key or a changed byte fails as verification. Malformed input fails as
    // invalid_signature instead: a trailing line end, a signature that is not Base64-wrapped, the
    // key line instead of the key file, a key that is not Base64, or signature text that is not
    // UTF-8.
    const Case cases[] = {
        {"other key", installer_, foreign, pubkey(), ErrorCode::verification},
        {"changed byte", installer_ + " ", good, pubkey(), ErrorCode::verification},
        {"signature with line end", installer_, good + "\n", pubkey(),
         ErrorCode::invalid_signature},
        {"raw signature file", installer_, signer->sign(installer_), pubkey(),
         ErrorCode::invalid_signature},
        {"key line instead of key file", installer_, good,
         base::base64_encode(signer->public_key_line()), ErrorCode::invalid_signature},
        {"key not Base64", installer_, good, "not base64!", ErrorCode::invalid_signature},
        {"signature not UTF-8", installer_, base::base64_encode("\xff\xfe"), pubkey(),
         ErrorCode::invalid_signature},
    };
    for (const Case& c : cases) {
        auto result = verify_installer(c.data, c.signature, c.pubkey, "0.2.0", true);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, c.error) << c.name;
    }
}

TEST(SignedVersion, ComparedAsSemanticVersionsElseAsText) {
    // Leading v's are dropped on both sides, and prerelease parts must match. 01.2.3 is not a
    // semantic version, so it is compared as text and differs from 1.2.3. An empty value, or a
    // field that does not start the comment or follow a tab, fails.
    EXPECT_TRUE(signed_version_matches("version:vvv1.2.3", "v1.2.3", true));
    EXPECT_TRUE(signed_version_matches("a\tversion:1.2.3-rc.1", "1.2.3-rc.1", true));
    EXPECT_FALSE(signed_version_matches("version:1.2.3-rc.1", "1.2.3", true));
    EXPECT_TRUE(signed_version_matches("version:nightly", "vnightly", true));
    EXPECT_FALSE(signed_version_matches("version:01.2.3", "1.2.3", true));
    EXPECT_FALSE(signed_version_matches("version:", "1.2.3", true));
    EXPECT_FALSE(signed_version_matches(" version:1.2.3", "1.2.3", true));
}

}  // namespace
}  // namespace kelmor::framework::updater
