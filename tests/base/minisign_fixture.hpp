#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base64_encode.hpp"
#include "fixture_host.hpp"

namespace kelmor::testing {

// A minisign key pair made by the real `minisign` program in a private temporary folder, which is
// removed again with the object. Signatures are made by the same program.
class MinisignKeyPair {
  public:
    MinisignKeyPair();
    // An existing key pair (its files are left alone).
    MinisignKeyPair(std::filesystem::path public_key, std::filesystem::path secret_key);
    ~MinisignKeyPair();
    MinisignKeyPair(const MinisignKeyPair&) = delete;
    MinisignKeyPair& operator=(const MinisignKeyPair&) = delete;

    // The whole public-key file, and its key line (without line end).
    const std::string& public_key_file() const { return public_key_file_; }
    std::string public_key_line() const;
    // The secret key's file, for a program that signs with it (no password).
    const std::filesystem::path& secret_key_path() const { return secret_key_path_; }

    enum class Mode { prehashed, legacy };
    // The signature file that `minisign -S` writes for `data`.
    std::string sign(std::string_view data, Mode mode = Mode::prehashed,
                     std::string_view trusted_comment = {}) const;

    // Base64 of that signature file followed by a line feed, as the update server serves it.
    std::string signature_for_server(std::string_view data, Mode mode = Mode::prehashed,
                                     std::string_view trusted_comment = {}) const;

  private:
    TempDir dir_;
    std::filesystem::path public_key_path_;
    std::filesystem::path secret_key_path_;
    std::string public_key_file_;
};

// A suite whose tests share two key pairs: the signer's and a stranger's.
class WithKeyPairs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        signer = std::make_unique<MinisignKeyPair>();
        stranger = std::make_unique<MinisignKeyPair>();
    }
    static void TearDownTestSuite() {
        signer.reset();
        stranger.reset();
    }

    inline static std::unique_ptr<MinisignKeyPair> signer;
    inline static std::unique_ptr<MinisignKeyPair> stranger;
};

}  // namespace kelmor::testing
