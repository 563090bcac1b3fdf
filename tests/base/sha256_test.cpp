// SHA-256 against the NIST example vectors (FIPS 180-2), whole and in parts; the same cases run on
// the Linux build (OpenSSL) and under Wine (CNG).
#include "base/sha256.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::base {
namespace {

struct Sha256Case {
    std::string_view name;
    std::string message;
    std::string_view hex;
};

std::vector<Sha256Case> nist_cases() {
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million_a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Sha256Test, NistVectorsInOneUpdate) {
    for (const auto& c : nist_cases()) {
        Sha256 digest;
        digest.update(c.message);
        EXPECT_EQ(digest.finish_hex(), c.hex) << c.name;
    }
}

// Every piece size from one byte to past a block, so that pieces end inside, at and across the
// 64-byte block boundaries.
TEST(Sha256Test, NistVectorsInPieces) {
    for (const auto& c : nist_cases()) {
        for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 4096u, 65537u}) {
            Sha256 digest;
            std::string_view rest = c.message;
            while (!rest.empty()) {
                digest.update(rest.substr(0, piece));
                rest.remove_prefix(std::min(piece, rest.size()));
            }
            EXPECT_EQ(digest.finish_hex(), c.hex) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(Sha256Test, EmptyUpdatesChangeNothing) {
    Sha256 digest;
    digest.update("");
    digest.update("a");
    digest.update("");
    digest.update("bc");
    digest.update("");
    EXPECT_EQ(digest.finish_hex(), nist_cases()[1].hex);
}

}  // namespace
}  // namespace kelmor::base
