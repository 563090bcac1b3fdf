// Package download against the local HTTPS test server: size and digest checks, what is left on
// disk after each failure, progress events, file-system failures and the read time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/messages.hpp"
#include "launcher/download.hpp"
#include "launcher/download_progress.hpp"
#include "launcher/messages.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

namespace fs = std::filesystem;
using testing::run_task;
using testing::TestUpdateServer;

// Dereferenced during static initialisation, so the literal must stay a version that parses.
const base::SemVer kVersion = *base::SemVer::parse("2.4.10");
// The one path on the server; each serve() replaces the body and the faults the round before left
// there.
constexpr std::string_view SERVER_PATH = "/kelmorquib/KelmorQUIB_2.4.10_x64-setup.exe";

// libsodium's deterministic generator with a fixed seed gives the same bytes for the same size, so
// failures repeat, and the varied content makes a prefix comparison meaningful.
std::string package_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    randombytes_buf_deterministic(bytes.data(), bytes.size(),
                                  std::array<unsigned char, randombytes_SEEDBYTES>{}.data());
    return bytes;
}

// Lower-case hexadecimal from sodium_bin2hex; hex holds 64 digits plus the terminating null.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Each test gets its own app, server, temporary folder and HTTPS client; every download writes the
// quib installer to the same setup.exe.
class PackageDownload : public ::testing::Test {
  protected:
    // Serves `body` as the package with the given faults; the package matches it exactly.
    catalog::Package serve(const std::string& body,
                           nlohmann::json fault = nlohmann::json::object()) {
        server.put(SERVER_PATH, body);
        // A braced {} in a case table builds a null json value, not an object; turning it into an
        // empty object clears the faults the last round left on the path.
        server.fault(SERVER_PATH, fault.is_null() ? nlohmann::json::object() : std::move(fault));
        // The package matches the body; tests change bytes or sha256 afterwards to make the checks
        // fail.
        return catalog::Package{kVersion, body.size(), sha256_hex(body)};
    }

    // Runs against the system machine, so real file permissions, symbolic links and the process's
    // file-size limit all apply.
    base::Result<void> download(const catalog::Package& package) {
        return run_task(app.runtime(),
                        launcher::download_package(app, *client, machine::system_machine(),
                                                   catalog::Product::quib, package, installer(),
                                                   server.base_url()));
    }

    // The download refuses a file that already exists, so each round removes this one first.
    fs::path installer() const { return folder.path() / "setup.exe"; }

    // Turns the result into text, so a mismatch against a message prints readable words.
    static std::string outcome(const base::Result<void>& result) {
        return result ? std::string("success") : result.error().text();
    }

    // `downloaded` of every progress event, after checking the rest of each payload.
    std::vector<std::uint64_t> progress(std::uint64_t total) {
        // Any recorded event that is not a launcher-progress for quib, with this total and
        // installing false, fails the test.
        std::vector<std::uint64_t> downloaded;
        for (const auto& [event, payload] : app.recorded().events()) {
            EXPECT_EQ(event, "launcher-progress");
            const auto json = nlohmann::json::parse(payload);
            EXPECT_EQ(json.at("product"), "quib");
            EXPECT_EQ(json.at("total"), total);
            EXPECT_EQ(json.at("installing"), false);
            downloaded.push_back(json.at("downloaded").get<std::uint64_t>());
        }
        return downloaded;
    }

    testing::TestApp app;
    TestUpdateServer server;
    testing::TempDir folder;
    // Trusts the test PKI's CA, so the local server's certificate verifies; the time-out tests
    // replace this client.
    std::shared_ptr<HttpClient> client = HttpClient::create(testing::test_pki().ca_pem).value();
};

// Three framings, each of which must yield the same file: a declared length, chunked with no
// length, and a body that ends when the connection closes.
TEST_F(PackageDownload, WritesTheCheckedPackage) {
    const std::string body = package_bytes(300000);
    const nlohmann::json faults[] = {
        nlohmann::json::object(),
        {{"framing", "chunked"}, {"chunk_size", 7000}},  // no declared length
        {{"framing", "close"}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        fs::remove(installer());
        const catalog::Package package = serve(body, fault);
        ASSERT_EQ(download(package), base::Result<void>{});
        EXPECT_FALSE(testing::open_here(installer())) << "closed before the installer may run";
        EXPECT_EQ(testing::read_file(installer()), body);
        EXPECT_EQ(
            fs::status(installer()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none)
            << "only the user may read the installer";
    }
}

// The digest comparison ignores case: upper-cased hex still matches.
TEST_F(PackageDownload, AnUpperCaseDigestMatches) {
    catalog::Package package = serve(package_bytes(5000));
    for (char& c : package.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(download(package), base::Result<void>{});
}

// Where the events fall depends on how the body arrives in chunks (the exact rule is tested in
// download_progress_test); over the network they must keep their spacing and end at the total.
TEST_F(PackageDownload, ProgressComesEvery512KiBAndAtTheEnd) {
    // Event counts for 16384-byte chunks and a 524288-byte step: 1000000 gives 524288 then
    // 1000000; 524288 gives one event, where the step and the end coincide; 100000 gives one, at
    // the end; the count for 2097152 is not checked.
    const std::pair<std::size_t, std::size_t> sizes_and_events[] = {
        {1000000, 2}, {524288, 1}, {100000, 1}, {2097152, 0 /* depends on the chunks */}};
    for (const auto& [size, events] : sizes_and_events) {
        SCOPED_TRACE(size);
        fs::remove(installer());
        app.recorded().clear();
        ASSERT_EQ(download(serve(package_bytes(size), {{"chunk_size", 16384}})),
                  base::Result<void>{});
        const auto downloaded = progress(size);
        ASSERT_FALSE(downloaded.empty());
        EXPECT_EQ(downloaded.back(), size) << "the last event is at the total";
        // Every event but the last lies at least one step after the one before it, the first
        // measured from zero; the last may follow sooner because it falls at the total.
        for (std::size_t i = 0; i + 1 < downloaded.size(); ++i) {
            const std::uint64_t previous = i == 0 ? 0 : downloaded[i - 1];
            EXPECT_GE(downloaded[i] - previous, launcher::PROGRESS_STEP_BYTES);
        }
        if (events != 0) {
            EXPECT_EQ(downloaded.size(), events);
        }
        // The one event's whole payload is compared as text, so the order of its members is fixed
        // too.
        if (size == 100000) {
            EXPECT_EQ(
                app.recorded().events().at(0).second,
                R"({"product":"quib","downloaded":100000,"total":100000,"installing":false})");
        }
    }
}

// Every send fails, yet the download succeeds and the recorded events still reach the total.
TEST_F(PackageDownload, AnEventThatCannotBeSentDoesNotStopTheDownload) {
    app.recorded().fail_sends(true);
    EXPECT_EQ(download(serve(package_bytes(1200000))), base::Result<void>{});
    EXPECT_EQ(progress(1200000).back(), 1200000u);
}

TEST_F(PackageDownload, EachFailureHasItsMessageAndLeavesWhatItSays) {
    enum class Left { nothing, prefix, whole_body };
    struct Case {
        const char* what;
        nlohmann::json fault;
        std::int64_t bytes_offset;  // the catalog's size minus the body's
        bool wrong_digest;
        std::string_view message;
        Left left;
    };
    // A declared length that differs from the catalog's size fails before anything is written;
    // without one, the excess is caught as it arrives, after a prefix; a body one byte short
    // arrives whole and only the digest check fails it.
    const Case cases[] = {
        {"declared length one byte short",
         {},
         +1,
         false,
         launcher::messages::PACKAGE_SIZE_MISMATCH,
         Left::nothing},
        {"declared length one byte long",
         {},
         -1,
         false,
         launcher::messages::PACKAGE_SIZE_MISMATCH,
         Left::nothing},
        {"one byte too many, chunked",
         {{"framing", "chunked"}, {"chunk_size", 16384}},
         -1,
         false,
         launcher::messages::PACKAGE_SIZE_MISMATCH,
         Left::prefix},
        {"one byte too many, closed",
         {{"framing", "close"}},
         -1,
         false,
         launcher::messages::PACKAGE_SIZE_MISMATCH,
         Left::prefix},
        {"one byte short, chunked",
         {{"framing", "chunked"}},
         +1,
         false,
         launcher::messages::PACKAGE_CHECK_FAILED,
         Left::whole_body},
        {"wrong digest", {}, 0, true, launcher::messages::PACKAGE_CHECK_FAILED, Left::whole_body},
        {"connection broken off",
         {{"cut_after", 200000}},
         0,
         false,
         catalog::messages::DOWNLOAD_INTERRUPTED,
         Left::prefix},
        {"not on the server",
         {{"status", 404}},
         0,
         false,
         catalog::messages::FILE_NOT_PROVIDED,
         Left::nothing},
    };
    const std::string body = package_bytes(300000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(installer());
        catalog::Package package = serve(body, c.fault);
        package.bytes =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(body.size()) + c.bytes_offset);
        // The size still matches, so only the digest check can fail.
        if (c.wrong_digest)
            package.sha256 = sha256_hex("something else");
        EXPECT_EQ(outcome(download(package)), c.message);
        switch (c.left) {
            case Left::nothing:
                EXPECT_FALSE(fs::exists(installer()));
                break;
            case Left::prefix: {
                const std::string written = testing::read_file(installer());
                // The chunk that would pass the catalog's size is never written.
                EXPECT_LE(written.size(), package.bytes);
                EXPECT_LT(written.size(), body.size());
                EXPECT_TRUE(written == body.substr(0, written.size()));
                break;
            }
            case Left::whole_body:
                EXPECT_TRUE(testing::read_file(installer()) == body);
                break;
        }
    }
}

// Bytes beyond the declared length are not part of the package, and they leave the connection out
// of step with its requests: the next request must not be sent over it.
TEST_F(PackageDownload, ExcessBytesAfterTheDeclaredLengthDoNotBreakTheNextRequest) {
    struct Case {
        std::size_t excess;
        std::size_t chunk_size;  // 0: the server writes the body at once
        bool own_record;         // the excess waits on the socket, not in the TLS layer
    };
    // The three cases: the excess written together with the body, the excess carried on in further
    // TLS records after the body's last one, and one excess byte in a record of its own that stays
    // unread on the socket.
    const Case cases[] = {
        {1, 0, false},
        {40000, 16384, false},  // more TLS records follow the one that ends the body
        {1, 16384, true},
    };
    const std::string body = package_bytes(300000);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.excess << " excess bytes, own record " << c.own_record);
        fs::remove(installer());
        const catalog::Package package = serve(body, {{"excess_bytes", c.excess},
                                                      {"chunk_size", c.chunk_size},
                                                      {"excess_own_record", c.own_record}});
        ASSERT_EQ(outcome(download(package)), "success");
        EXPECT_TRUE(testing::read_file(installer()) == body);

        fs::remove(installer());
        // With the faults cleared, the second download succeeds only if it does not go over the
        // connection that the excess left out of step.
        server.fault(SERVER_PATH, nlohmann::json::object());
        EXPECT_EQ(outcome(download(package)), "success") << "the request after the excess";
    }
}

// A regular file and a dangling symbolic link at the installer path both make the file fail to
// open; the file keeps its text, and the link's target is never created.
TEST_F(PackageDownload, AnExistingFileIsNeverOverwritten) {
    const catalog::Package package = serve(package_bytes(1000));
    testing::write_file(installer(), "already here");
    EXPECT_EQ(download(package),
              std::unexpected(base::Message(launcher::messages::DOWNLOAD_FILE_NOT_OPENED)));
    EXPECT_EQ(testing::read_file(installer()), "already here");

    fs::remove(installer());
    fs::create_symlink(folder.path() / "elsewhere", installer());
    EXPECT_EQ(download(package),
              std::unexpected(base::Message(launcher::messages::DOWNLOAD_FILE_NOT_OPENED)));
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere")) << "a link is not followed";
}

// A file-size limit on this process makes the writes fail where the test wants them to.
class FileSizeLimit {
  public:
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process; only the soft limit is lowered, and the old limit is kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }

  private:
    rlimit previous_{};
};

// 300000 bytes of a 1000000-byte package fail a write partway through, reported when the next
// chunk waits for it; a 99000-byte limit on 100000 bytes fails only the last chunk, seen at the
// flush.
TEST_F(PackageDownload, AFailedWriteIsReportedWhenTheNextChunkOrTheFlushWaitsForIt) {
    struct Case {
        std::size_t size;
        rlim_t limit;
        std::string_view message;
    };
    const Case cases[] = {
        {1000000, 300000, launcher::messages::DOWNLOAD_FILE_NOT_SAVED},  // a chunk in the middle
        {100000, 99000, launcher::messages::DOWNLOAD_NOT_COMPLETED},     // the last chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fs::remove(installer());
        const catalog::Package package = serve(package_bytes(c.size), {{"chunk_size", 16384}});
        // Set after serve() and lifted at the end of each round, when the object is destroyed.
        const FileSizeLimit limit(c.limit);
        EXPECT_EQ(download(package), std::unexpected(base::Message(c.message)));
    }
}

TEST_F(PackageDownload, APauseLongerThanTheReadTimeoutIsAnInterruptedDownload) {
    // With STALL_TEST_TIMEOUTS, the 3-second pause after 600000 bytes outlasts the read time-out.
    client = HttpClient::create(testing::test_pki().ca_pem, testing::STALL_TEST_TIMEOUTS).value();
    const catalog::Package package =
        serve(package_bytes(1000000), {{"pause_after", 600000}, {"pause_seconds", 3}});
    EXPECT_EQ(download(package),
              std::unexpected(base::Message(catalog::messages::DOWNLOAD_INTERRUPTED)));
    // One event, no earlier than the first step and no later than the pause; the failure adds no
    // final event.
    const auto events = progress(1000000);
    ASSERT_EQ(events.size(), 1u) << "one step before the pause, no event after the failure";
    EXPECT_GE(events[0], launcher::PROGRESS_STEP_BYTES);
    EXPECT_LE(events[0], 600000u);
}

// The time-out covers each wait for data, not the whole download: the body arrives over 3 s, yet
// each wait between pieces is short.
TEST_F(PackageDownload, ADownloadMayTakeLongerThanTheReadTimeoutWhileDataKeepsComing) {
    client = HttpClient::create(testing::test_pki().ca_pem, testing::STALL_TEST_TIMEOUTS).value();
    const std::string body = package_bytes(600000);
    // 40 pieces over 3 s.
    EXPECT_EQ(download(serve(body, {{"chunk_size", 15000}, {"trickle_seconds", 3}})),
              base::Result<void>{});
    EXPECT_EQ(testing::read_file(installer()), body);
}

}  // namespace
}  // namespace kelmor::network
