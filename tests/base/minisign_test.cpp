/*
 * Tests the minisign parser and verifier against files made by the real minisign program, using
 * the suite's shared signer and stranger key pairs. Public-key lines and files, and signature
 * files of both algorithms, must parse, also with CR LF line ends, and each damaged form must be
 * refused. verify is checked case by case for which error it reports: algorithm not accepted, key
 * id mismatch, a bad signature over the data, or a global signature that no longer covers the
 * trusted comment. The helpers below edit single lines of a generated file to make the damaged
 * inputs.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/base64.hpp"
#include "base/minisign.hpp"
#include "minisign_fixture.hpp"

namespace kelmor::base {
namespace {

using minisign::Algorithm;
using minisign::VerifyError;
using testing::base64_encode;
using testing::MinisignKeyPair;
using Mode = MinisignKeyPair::Mode;

class Minisign : public testing::WithKeyPairs {
  protected:
    // Dereferences without a check, so it is meant only for key lines the fixture itself produced.
    static minisign::PublicKey key_of(const MinisignKeyPair& pair) {
        return *minisign::parse_public_key_line(pair.public_key_line());
    }
};

// Replaces the line `index` (0-based) of a minisign file.
std::string replace_line(std::string_view text, std::size_t index, std::string_view line) {
    std::string out;
    std::size_t n = 0;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view current = text.substr(0, lf);
        // n++ == index picks the replacement for line `index` and the original for every other
        // line. The separators are kept, so replacing one line of a four-line file still gives
        // four lines.
        out += n++ == index ? line : current;
        // A last piece with no line feed gets none added. A text that ends in a line feed stops
        // once text is empty, so its final line feed is kept.
        if (lf == std::string_view::npos) {
            break;
        }
        out += '\n';
        text.remove_prefix(lf + 1);
    }
    return out;
}

std::string line_of(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        // Skips one line per step, so line_of(good, 1) is the Base64 signature line below the
        // untrusted comment.
        text.remove_prefix(text.find('\n') + 1);
    }
    return std::string(text.substr(0, text.find('\n')));
}

std::string to_crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            // Only a carriage return is inserted before each line feed, which turns minisign's LF
            // files into CR LF ones.
            out += '\r';
        }
        out += c;
    }
    return out;
}

TEST_F(Minisign, ReadsThePublicKeyFileAndItsKeyLine) {
    auto from_line = minisign::parse_public_key_line(signer->public_key_line());
    auto from_file = minisign::parse_public_key_file(signer->public_key_file());
    auto from_crlf_file = minisign::parse_public_key_file(to_crlf(signer->public_key_file()));
    ASSERT_TRUE(from_line && from_file && from_crlf_file);
    EXPECT_EQ(from_line->key, from_file->key);
    EXPECT_EQ(from_line->key_id, from_file->key_id);
    EXPECT_EQ(from_line->key, from_crlf_file->key);
    EXPECT_NE(from_line->key, key_of(*stranger).key);
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
    // The decoded key line is a two-byte algorithm tag followed by the key id and the key.
    // Changing the second tag byte gives a tag the parser must refuse.
    std::string raw = *base64_decode_strict(signer->public_key_line());
    std::string wrong_tag = raw;
    wrong_tag[1] = 'D';
    const std::string file = signer->public_key_file();
    // The refused lines are: empty, with a trailing line feed, cut to 55 characters, with a
    // changed tag, one byte too long after decoding, and one byte too short.
    const std::string lines[] = {
        "",
        signer->public_key_line() + "\n",
        signer->public_key_line().substr(0, 55),
        base64_encode(wrong_tag),
        base64_encode(raw + "x"),
        base64_encode(raw.substr(0, 41)),
    };
    for (const std::string& line : lines) {
        EXPECT_FALSE(minisign::parse_public_key_line(line).has_value()) << line;
    }
    // The refused files are: the bare key line, a first line without its expected prefix, an extra
    // empty line, trailing text, and a key line with a bad tag.
    const std::string files[] = {
        signer->public_key_line(),
        replace_line(file, 0, "comment: minisign public key"),
        file + "\n",
        file + "extra\n",
        replace_line(file, 1, base64_encode(wrong_tag)),
    };
    for (const std::string& text : files) {
        EXPECT_FALSE(minisign::parse_public_key_file(text).has_value()) << text;
    }
}

TEST_F(Minisign, ReadsSignatureFilesOfBothAlgorithms) {
    // The trusted comment, tab included, must come back verbatim, so the parser neither trims nor
    // splits it.
    const std::string prehashed = signer->sign("data", Mode::prehashed, "version:0.2.0");
    const std::string legacy = signer->sign("data", Mode::legacy, "a\tb");
    // The prehashed file is read both as written and with CR LF line ends, and both must give the
    // same fields.
    for (const std::string& text : {prehashed, to_crlf(prehashed)}) {
        auto sig = minisign::parse_signature_file(text);
        ASSERT_TRUE(sig.has_value());
        EXPECT_EQ(sig->algorithm, Algorithm::prehashed);
        EXPECT_EQ(sig->trusted_comment, "version:0.2.0");
        EXPECT_EQ(sig->key_id, key_of(*signer).key_id);
    }
    auto sig = minisign::parse_signature_file(legacy);
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->algorithm, Algorithm::legacy);
    EXPECT_EQ(sig->trusted_comment, "a\tb");
    // Without the final line end.
    EXPECT_TRUE(minisign::parse_signature_file(prehashed.substr(0, prehashed.size() - 1)));
}

TEST_F(Minisign, RefusesMalformedSignatureFiles) {
    const std::string good = signer->sign("data");
    // The second line decodes to the signature record, whose second byte is changed to give an
    // algorithm tag the parser does not know.
    std::string raw = *base64_decode_strict(line_of(good, 1));
    std::string unknown_tag = raw;
    unknown_tag[1] = 'x';
    // The last entry keeps only the first three lines. rfind starts at size - 2 to step over the
    // file's own final line feed, so the cut falls before the global signature line.
    const std::string texts[] = {
        "",
        good.substr(good.find('\n') + 1),                            // no untrusted comment line
        replace_line(good, 0, "comment: x"),                         // wrong prefix
        replace_line(good, 2, "trusted: x"),                         // wrong prefix
        replace_line(good, 2, "Trusted comment: x"),                 // wrong case
        replace_line(good, 1, base64_encode(unknown_tag)),           // unknown algorithm
        replace_line(good, 1, base64_encode(raw.substr(1))),         // short signature line
        replace_line(good, 1, line_of(good, 1) + " "),               // not strict Base64
        replace_line(good, 3, base64_encode(std::string(63, 'x'))),  // short global signature
        good + "\n",                                                 // an empty fifth line
        good + "more\n",
        good.substr(0, good.rfind('\n', good.size() - 2) + 1),  // global signature missing
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(minisign::parse_signature_file(text).has_value()) << text;
    }
}

TEST_F(Minisign, VerifiesAsMinisignDefinesIt) {
    const std::string data = "catalog bytes\n";
    const minisign::AlgorithmSet catalog_only{Algorithm::prehashed};
    const minisign::AlgorithmSet both{Algorithm::legacy, Algorithm::prehashed};
    const minisign::AlgorithmSet legacy_only{Algorithm::legacy};

    // Someone else's Ed25519 key presented under the signer's key id.
    minisign::PublicKey impostor = key_of(*stranger);
    // Now only the key bytes differ from the signer's, so the key id check passes and the Ed25519
    // check itself has to fail.
    impostor.key_id = key_of(*signer).key_id;

    struct Case {
        std::string name;
        Mode mode;
        minisign::AlgorithmSet accepted;
        minisign::PublicKey key;
        std::string verified_data;
        std::optional<VerifyError> error;
    };
    // The "other key" row fails on the key id while the impostor row, with a matching id, fails on
    // the signature. This shows that the key id is compared before the signature is checked.
    const Case cases[] = {
        {"prehashed", Mode::prehashed, catalog_only, key_of(*signer), data, {}},
        {"prehashed, both accepted", Mode::prehashed, both, key_of(*signer), data, {}},
        {"legacy, both accepted", Mode::legacy, both, key_of(*signer), data, {}},
        {"legacy refused", Mode::legacy, catalog_only, key_of(*signer), data,
         VerifyError::algorithm_not_accepted},
        {"prehashed refused", Mode::prehashed, legacy_only, key_of(*signer), data,
         VerifyError::algorithm_not_accepted},
        {"other key", Mode::prehashed, catalog_only, key_of(*stranger), data,
         VerifyError::key_id_mismatch},
        {"impostor key", Mode::prehashed, catalog_only, impostor, data,
         VerifyError::signature_invalid},
        {"one byte changed", Mode::prehashed, catalog_only, key_of(*signer), "catalog bytez\n",
         VerifyError::signature_invalid},
        {"line end changed", Mode::prehashed, catalog_only, key_of(*signer), "catalog bytes\r\n",
         VerifyError::signature_invalid},
        {"legacy, one byte changed", Mode::legacy, both, key_of(*signer), "Catalog bytes\n",
         VerifyError::signature_invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case signs the same data afresh with the signer, and verified_data is what verify
        // compares it against.
        auto sig = minisign::parse_signature_file(signer->sign(data, c.mode, "version:1.2.3"));
        ASSERT_TRUE(sig.has_value());
        auto result = minisign::verify(c.key, *sig, c.verified_data, c.accepted);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            // On success, verify returns the trusted comment that was signed.
            EXPECT_EQ(*result, "version:1.2.3");
        }
    }
}

TEST_F(Minisign, GlobalSignatureCoversTheTrustedComment) {
    const std::string good = signer->sign("x", Mode::prehashed, "version:1.0.0");
    // Only the trusted comment is edited and the data signature still matches, so the failure must
    // come from the global signature, which covers the comment.
    auto sig =
        minisign::parse_signature_file(replace_line(good, 2, "trusted comment: version:9.0.0"));
    ASSERT_TRUE(sig.has_value());
    auto result = minisign::verify(key_of(*signer), *sig, "x", {Algorithm::prehashed});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), VerifyError::global_signature_invalid);
}

TEST_F(Minisign, VerifiesEmptyData) {
    auto sig = minisign::parse_signature_file(signer->sign(""));
    ASSERT_TRUE(sig.has_value());
    // Empty data is still hashed and verified like any other input.
    EXPECT_TRUE(minisign::verify(key_of(*signer), *sig, "", {Algorithm::prehashed}).has_value());
}

}  // namespace
}  // namespace kelmor::base
