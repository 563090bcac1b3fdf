// How much the catalog check costs beyond the cryptography it cannot avoid: one BLAKE2b-512 of the
// catalog and two Ed25519 verifications. Both are measured in the same run and their ratio printed.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "catalog/catalog.hpp"

namespace {

using Bytes = std::string;

// sodium_base64_encoded_len counts the terminating NUL, so the buffer has one byte too many; for 3
// input bytes it is 5, and dropping the NUL leaves the 4 Base64 characters.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Gives libsodium an unsigned-byte view of the string's own storage, so the pointer is valid only
// while that string is alive and unchanged.
const unsigned char* u8(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A catalog of exactly 64 KiB. `dense`: the products object repeats package members (a later one
// replaces the earlier), so the whole document is JSON to read; otherwise one small catalog padded
// with white space.
std::string make_catalog(bool dense) {
    // Expiry one day (86,400 s) past the current time, so the catalog stays unexpired for the
    // whole run.
    const std::string expires = std::to_string(kelmor::catalog::system_unix_seconds() + 86'400);
    const std::string member =
        R"("quib":{"version":"2.4.10","bytes":123456,"sha256":")" + std::string(64, 'a') + R"("})";
    // Opens the document with the header and the first package member, so every later member needs
    // a leading comma.
    std::string text = R"({"schema":1,"expires":)" + expires + R"(,"products":{)" + member;
    const std::string tail = "}}\n";
    if (dense) {
        // A member is added only if it, its comma and the closing tail still fit within the limit,
        // so the text never exceeds CATALOG_MAX_BYTES before padding.
        while (text.size() + 1 + member.size() + tail.size() <=
               kelmor::catalog::CATALOG_MAX_BYTES) {
            text += ',' + member;
        }
    }
    text += tail;
    // Pads with spaces just before the final newline to reach exactly CATALOG_MAX_BYTES; this
    // needs the text to be no longer than the limit, which the loop above keeps.
    text.insert(text.size() - 1, kelmor::catalog::CATALOG_MAX_BYTES - text.size(), ' ');
    return text;
}

// The raw key and signatures sit beside their served text forms, so BM_CryptoFloor can verify
// directly what verify_signed_catalog must first parse.
struct Signed {
    std::string catalog;
    std::string signature_file;  // Base64 text as served
    std::string key_line;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::array<unsigned char, crypto_sign_BYTES> global_signature;
    std::string trusted_comment;
};

// Signs as minisign does: "ED", key id, Ed25519 over the BLAKE2b-512 digest; then the global
// signature over that signature and the trusted comment.
Signed sign(std::string catalog) {
    Signed s;
    s.catalog = std::move(catalog);
    // The secret key is zero-initialised here and wiped once both signatures are made.
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    crypto_sign_keypair(s.public_key.data(), secret.data());
    // One random key id goes into both the key line and the signature, so the two name the same
    // key.
    std::array<unsigned char, 8> key_id{};
    randombytes_buf(key_id.data(), key_id.size());
    // crypto_generichash_BYTES_MAX is 64 bytes, giving the BLAKE2b-512 digest that is signed
    // instead of the catalog itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), u8(s.catalog), s.catalog.size(), nullptr, 0);
    crypto_sign_detached(s.signature.data(), nullptr, digest.data(), digest.size(), secret.data());
    s.trusted_comment = "timestamp:1700000000\tfile:catalog.json\thashed";
    Bytes global_message(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    global_message += s.trusted_comment;
    crypto_sign_detached(s.global_signature.data(), nullptr, u8(global_message),
                         global_message.size(), secret.data());
    sodium_memzero(secret.data(), secret.size());

    const Bytes ids(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    const Bytes pk(reinterpret_cast<const char*>(s.public_key.data()), s.public_key.size());
    const Bytes sig(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    const Bytes global(reinterpret_cast<const char*>(s.global_signature.data()),
                       s.global_signature.size());
    // The key line is "Ed" followed by the key id and public key, while the signature line below
    // uses "ED", the prehashed form.
    s.key_line = base64("Ed" + ids + pk);
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64("ED" + ids + sig) + "\ntrusted comment: " + s.trusted_comment +
                             "\n" + base64(global) + "\n";
    // The whole minisign-style file is Base64-encoded once more, so a verifier must decode this
    // outer layer before reading its lines.
    s.signature_file = base64(file) + "\n";
    return s;
}

// Each fixture is built on first use and then reused, so signing happens after sodium_init in main
// and stays out of the timed loops.
const Signed& fixture(bool dense) {
    static const Signed padded = sign(make_catalog(false));
    static const Signed full = sign(make_catalog(true));
    return dense ? full : padded;
}

// The floor is measured on the dense fixture, and the global message is assembled before the loop
// so that only one hash and two verifications are timed.
void BM_CryptoFloor(benchmark::State& state) {
    const Signed& s = fixture(true);
    Bytes global_message(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    global_message += s.trusted_comment;
    for (auto _ : state) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
        crypto_generichash(digest.data(), digest.size(), u8(s.catalog), s.catalog.size(), nullptr,
                           0);
        int a = crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(),
                                            s.public_key.data());
        int b = crypto_sign_verify_detached(s.global_signature.data(), u8(global_message),
                                            global_message.size(), s.public_key.data());
        if (a != 0 || b != 0) {
            state.SkipWithError("signature does not verify");
        }
        // Keeps the digest observable so the hash cannot be dropped as unused.
        benchmark::DoNotOptimize(digest);
    }
    // Throughput base: for 1,000 iterations it reports 65,536,000 bytes, which is 1,000 × 64 KiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.catalog.size()));
}

// Runs the full check on the served text; the first failure reports the library's error text and
// leaves the loop.
void verify(benchmark::State& state, bool dense) {
    const Signed& s = fixture(dense);
    for (auto _ : state) {
        auto result =
            kelmor::catalog::verify_signed_catalog(s.catalog, s.signature_file, s.key_line);
        if (!result) {
            state.SkipWithError(result.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.catalog.size()));
}

void BM_VerifySignedCatalog_Dense(benchmark::State& state) {
    verify(state, true);
}
void BM_VerifySignedCatalog_Padded(benchmark::State& state) {
    verify(state, false);
}

// The JSON read alone, to show where the time beyond the floor goes.
void read(benchmark::State& state, bool dense) {
    const Signed& s = fixture(dense);
    for (auto _ : state) {
        // The result is not checked, so a read that fails is timed just like one that succeeds.
        auto result = kelmor::catalog::deserialize_catalog(s.catalog);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.catalog.size()));
}

void BM_DeserializeCatalog_Dense(benchmark::State& state) {
    read(state, true);
}
void BM_DeserializeCatalog_Padded(benchmark::State& state) {
    read(state, false);
}

// Seven repetitions with aggregates only supply the "median" aggregate that RatioReporter records.
BENCHMARK(BM_CryptoFloor)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_VerifySignedCatalog_Dense)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_VerifySignedCatalog_Padded)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeserializeCatalog_Dense)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeserializeCatalog_Padded)->Repetitions(7)->ReportAggregatesOnly(true);

// Keeps each benchmark's median CPU time per iteration so the ratios can be printed after the run;
// the median of several repetitions, in CPU time, holds up on a busy machine.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Only error-free median aggregates are stored, so a benchmark that failed has no entry and
    // gets no ratio line; every run is still passed on to the console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                // Keyed by function name, such as "BM_CryptoFloor"; all entries share one time
                // unit, so their ratios have none.
                times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // libsodium must be initialised before any of its calls, including the fixture signing that
    // the benchmarks trigger.
    if (sodium_init() < 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto floor = reporter.times.find("BM_CryptoFloor");
    // Ratios are printed only when the floor was recorded and is positive, which rules out
    // division by zero.
    if (floor != reporter.times.end() && floor->second > 0) {
        for (const char* name : {"BM_VerifySignedCatalog_Dense", "BM_VerifySignedCatalog_Padded"}) {
            if (auto it = reporter.times.find(name); it != reporter.times.end()) {
                // For example, a floor of 120 µs and a dense check of 150 µs print 1.25x.
                std::printf(
                    "%s / BM_CryptoFloor = %.2fx (median CPU time of 7 runs; goal <= 1.50x)\n",
                    name, it->second / floor->second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
