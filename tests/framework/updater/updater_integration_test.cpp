/*
 * Runs the self-updater against the local release server of ReleaseServerSuite. The fixture
 * registers the updater, publishes a signed installer together with a manifest that names it, and
 * builds a fresh updater for each check. Each test follows one path: check reads a manifest from
 * the endpoints, download fetches the installer and calls the progress and finish callbacks, and
 * prepare_install writes the installer into a new folder and returns the command that would start
 * it. That command is never run here. Faults set per path on the server change the status or the
 * response framing, so the tests can reach the size bounds and the endpoint fallbacks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/updater/platform.hpp"
#include "framework/updater/updater.hpp"
#include "release_fixture.hpp"
#include "zip_fixture.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;
using kelmor::testing::MinisignKeyPair;
using Mode = MinisignKeyPair::Mode;

// The server path of the installer. offer publishes to it, and every manifest points to it.
constexpr std::string_view INSTALLER_PATH = "/launcher/update.bin";

// The self-updater on its own against the local update server: check, download and the prepared
// installer start, without starting it.
class UpdaterAgainstServer : public kelmor::testing::ReleaseServerSuite {
  protected:
    void SetUp() override {
        register_updater(app_, kelmor::testing::test_registration(*server_, *key_));
        // An empty fault object on both paths. Tests below replace it with chunked framing or a
        // status.
        server_->fault(kelmor::testing::MANIFEST_PATH, nlohmann::json::object());
        server_->fault(INSTALLER_PATH, nlohmann::json::object());
    }

    template <typename T>
    T run(asio::awaitable<T> task) {
        // Runs the coroutine to its end on the app's runtime and hands back its result.
        return kelmor::testing::run_task(app_.runtime(), std::move(task));
    }
    std::string url(std::string_view path) const {
        return kelmor::testing::server_address(*server_) + std::string(path);
    }

    // Returns the manifest that it serves.
    std::string offer(std::string_view version, std::string_view installer,
                      std::string_view comment, Mode mode = Mode::prehashed) {
        // Signs the installer with the suite's key, the given trusted comment and the given mode,
        // and serves it at INSTALLER_PATH. The signature returned goes into the manifest under the
        // platform key windows-x86_64-nsis.
        std::string signature = kelmor::testing::publish_installer(*server_, *key_, INSTALLER_PATH,
                                                                   installer, comment, mode);
        std::string manifest = kelmor::testing::manifest_for(version, "windows-x86_64-nsis",
                                                             url(INSTALLER_PATH), signature);
        server_->put(kelmor::testing::MANIFEST_PATH, manifest);
        return manifest;
    }

    // Makes the file that the server sends for `path` practically endless (a sparse tebibyte), by
    // the Linux program: MinGW's runtime refuses to lengthen a file past the free disk space.
    void make_endless(std::string_view path) const {
        // truncate --size=1T lengthens the file without writing its bytes, so the server has far
        // more to send than any bound allows.
        kelmor::testing::run_program({TRUNCATE_PROGRAM, "--size=1T",
                                      (server_->root() / fs::path(path).relative_path()).string()});
    }

    // A refused header, a failed build or a failed check marks the test as failed without stopping
    // it. The result is nullopt both after an error and when nothing is offered.
    std::optional<Update> check(bool add_accept = true) {
        auto builder = updater_builder(app_);
        if (add_accept) {
            EXPECT_TRUE(builder.header("Accept", "application/json"));
        }
        auto updater = builder.build();
        EXPECT_TRUE(updater);
        auto update = run(updater->check());
        EXPECT_TRUE(update) << update.error().detail;
        return update ? std::move(*update) : std::nullopt;
    }

    kelmor::testing::TestApp app_;
};

TEST_F(UpdaterAgainstServer, BothSignatureAlgorithmsInstall) {
    const std::string installer = "MZ\x90\x00 stand-in installer";
    for (Mode mode : {Mode::prehashed, Mode::legacy}) {
        // The manifest names v0.2.0 and the trusted comment carries version:v0.2.0, yet the update
        // reports 0.2.0, without the leading v.
        offer("v0.2.0", installer, "timestamp:1\tfile:update.bin\tversion:v0.2.0", mode);
        auto update = check();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->version(), "0.2.0");
        EXPECT_EQ(update->notes(), "Neue Version");

        std::uint64_t announced = 0;
        std::size_t received = 0;
        int finished = 0;
        // The chunk callback gets each piece's length and the total when one is declared. Here the
        // pieces add up to the installer's size, the last total equals that size, and the finish
        // callback runs once.
        auto bytes = run(update->download(
            [&](std::size_t length, std::optional<std::uint64_t> total) {
                received += length;
                announced = total.value_or(0);
            },
            [&] { ++finished; }));
        ASSERT_TRUE(bytes) << bytes.error().detail;
        EXPECT_EQ(*bytes, installer);
        EXPECT_EQ(received, installer.size());
        EXPECT_EQ(announced, installer.size());
        EXPECT_EQ(finished, 1);

        // The prepared folder is held by TempFolder for the rest of this iteration.
        auto prepared = update->prepare_install(*bytes);
        ASSERT_TRUE(prepared) << prepared.error().detail;
        TempFolder cleanup(prepared->folder);
        const InstallerCommand& command = prepared->command;
        EXPECT_EQ(fs::path(command.program).parent_path(), prepared->folder);
        EXPECT_EQ(fs::path(command.program).extension(), ".exe");
        EXPECT_EQ(kelmor::testing::read_file(command.program), installer);
        // An NSIS installer gets /P, /UPDATE and /R, then /ARGS followed by the running program's
        // own arguments, which the launcher is restarted with.
        std::vector<std::string> expected{"/P", "/UPDATE", "/R", "/ARGS"};
        for (const std::string& argument : machine::system_machine().current_arguments()) {
            expected.push_back(argument);
        }
        EXPECT_EQ(command.arguments, expected);
    }
}

TEST_F(UpdaterAgainstServer, RequestHeaders) {
    offer("0.2.0", "MZ", "version:0.2.0");
    for (bool add_accept : {true, false}) {
        // The server keeps every request it has seen. Only those after this count belong to the
        // current round.
        std::size_t seen = server_->request_headers().size();
        auto update = check(add_accept);
        ASSERT_TRUE(update);
        ASSERT_TRUE(run(update->download({}, {})));
        auto all = server_->request_headers();
        std::vector<nlohmann::json> requests(all.begin() + static_cast<std::ptrdiff_t>(seen),
                                             all.end());
        // Exactly two requests: the manifest first, then the installer.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["path"], kelmor::testing::MANIFEST_PATH);
        EXPECT_EQ(requests[1]["path"], INSTALLER_PATH);
        EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
        // The manifest request asks for JSON in both rounds. The installer request carries the
        // builder's Accept when one was set, and application/octet-stream otherwise.
        EXPECT_EQ(requests[1]["headers"]["Accept"],
                  add_accept ? "application/json" : "application/octet-stream");
        for (const auto& request : requests) {
            EXPECT_EQ(request["headers"]["User-Agent"], std::string(USER_AGENT));
        }
    }
}

TEST_F(UpdaterAgainstServer, ZipAndMsiInstallers) {
    // Besides a text file, the zip holds an .exe. prepare_install extracts it under its archive
    // name into the folder and gives it the NSIS arguments.
    const std::string zip_with_exe =
        kelmor::testing::make_zip({{"notes.txt", "x"}, {"kelmor-setup.exe", "MZ from zip"}});
    offer("0.2.0", zip_with_exe, "version:0.2.0");
    auto update = check();
    ASSERT_TRUE(update);
    auto prepared = update->prepare_install(zip_with_exe);
    ASSERT_TRUE(prepared) << prepared.error().detail;
    TempFolder cleanup(prepared->folder);
    fs::path program(prepared->command.program);
    EXPECT_EQ(program, prepared->folder / "kelmor-setup.exe");
    EXPECT_EQ(kelmor::testing::read_file(program), "MZ from zip");
    EXPECT_TRUE(kelmor::testing::installer_is_private(prepared->folder, program));
    EXPECT_EQ(prepared->command.arguments.at(0), "/P");

    const std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package";
    const std::string zip_with_msi = kelmor::testing::make_zip({{"kelmor.msi", msi}});
    // Whoever starts the launcher sets its environment: msiexec is not taken from there.
    const kelmor::testing::ScopedEnv planted_root("SYSTEMROOT", "C:\\planted");
    // The same package bytes, offered bare and inside a zip, both lead to msiexec with an .msi
    // file that holds those bytes.
    for (const std::string& installer : {msi, zip_with_msi}) {
        offer("0.2.0", installer, "version:0.2.0");
        update = check();
        ASSERT_TRUE(update);
        auto prepared_msi = update->prepare_install(installer);
        ASSERT_TRUE(prepared_msi) << prepared_msi.error().detail;
        TempFolder cleanup_msi(prepared_msi->folder);
        EXPECT_EQ(prepared_msi->command.program, kelmor::testing::msiexec_program());
        const auto& args = prepared_msi->command.arguments;
        // msiexec gets /i with the package path, /passive, /promptrestart, AUTOLAUNCHAPP=True, and
        // then the restart arguments in LAUNCHAPPARGS.
        ASSERT_GE(args.size(), 6u);
        EXPECT_EQ(args[0], "/i");
        EXPECT_EQ(fs::path(args[1]).extension(), ".msi");
        EXPECT_EQ(kelmor::testing::read_file(args[1]), msi);
        EXPECT_EQ(args[2], "/passive");
        EXPECT_EQ(args[3], "/promptrestart");
        EXPECT_EQ(args[4], "AUTOLAUNCHAPP=True");
        EXPECT_TRUE(args[5].starts_with("LAUNCHAPPARGS="));
    }
}

TEST_F(UpdaterAgainstServer, EndpointsInTurn) {
    offer("0.2.0", "MZ", "version:0.2.0");
    const std::string good = url(kelmor::testing::MANIFEST_PATH);
    // A manifest that holds only a name, which the check treats as invalid.
    server_->put("/launcher/invalid.json", R"({"name":"0.3.0"})");
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        std::optional<std::string> version;  // offered
        bool fails = false;
    };
    // Endpoints are tried in order. A 204 ends the check with nothing offered, so the good
    // endpoint is never asked. A missing endpoint passes on to the next one. An invalid manifest
    // fails the check even though a good endpoint follows. If every endpoint is missing, the check
    // fails.
    const Case cases[] = {
        {"no content ends the check", {url("/launcher/empty.json"), good}, std::nullopt},
        {"not found is passed over", {url("/launcher/missing.json"), good}, "0.2.0"},
        {"an invalid manifest is remembered",
         {url("/launcher/invalid.json"), good},
         std::nullopt,
         true},
        {"only not found", {url("/launcher/missing.json")}, std::nullopt, true},
        {"placeholders filled in", {url("/launcher/{{target}}-{{arch}}.json")}, std::nullopt, true},
    };
    // empty.json answers with status 204 and no content.
    server_->fault("/launcher/empty.json", {{"status", 204}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto registration = kelmor::testing::test_registration(*server_, *key_);
        registration.settings.endpoints = c.endpoints;
        // Registering again gives the updater built next this case's endpoints.
        register_updater(app_, registration);
        auto updater = updater_builder(app_).build();
        ASSERT_TRUE(updater);
        auto update = run(updater->check());
        // The check fails exactly when the case expects it to. Otherwise the offered version, or
        // nullopt when nothing is offered, must match.
        ASSERT_EQ(!update, c.fails);
        if (update) {
            EXPECT_EQ(*update ? std::optional((*update)->version()) : std::nullopt, c.version);
        }
    }
    // The last case requested windows-x86_64.json, with {{target}} and {{arch}} filled in as
    // windows and x86_64.
    EXPECT_EQ(server_->request_paths().back(), "/launcher/windows-x86_64.json");
}

// Without a declared length the server sends chunked bodies in pieces.
const nlohmann::json undeclared_length = {{"framing", "chunked"}, {"chunk_size", 64 * 1024}};

// The manifest is read up to its bound and no further: a longer one, declared or not, and an
// endless one fail the check.
TEST_F(UpdaterAgainstServer, ManifestPastItsBoundFailsTheCheck) {
    struct Case {
        const char* name;
        std::uint64_t size;  // the manifest, padded with blanks; 0: endless
        nlohmann::json fault;
        bool offered;
    };
    // A manifest of exactly MAX_MANIFEST_BYTES is read, and one byte more is refused whether its
    // length is declared or not.
    const Case cases[] = {
        {"at the bound", MAX_MANIFEST_BYTES, nlohmann::json::object(), true},
        {"at the bound, length undeclared", MAX_MANIFEST_BYTES, undeclared_length, true},
        {"declared past the bound", MAX_MANIFEST_BYTES + 1, nlohmann::json::object(), false},
        {"past the bound, length undeclared", MAX_MANIFEST_BYTES + 1, undeclared_length, false},
        {"endless", 0, undeclared_length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string manifest = offer("0.2.0", "MZ", "version:0.2.0");
        if (c.size != 0) {
            // Trailing blanks pad the manifest to the exact size. JSON allows whitespace after the
            // value, so a manifest at the bound still reads.
            manifest.resize(c.size, ' ');
            server_->put(kelmor::testing::MANIFEST_PATH, manifest);
        } else {
            make_endless(kelmor::testing::MANIFEST_PATH);
        }
        // The empty object keeps the declared length, while undeclared_length switches to 64 KiB
        // chunks.
        server_->fault(kelmor::testing::MANIFEST_PATH, c.fault);

        auto updater = updater_builder(app_).build();
        ASSERT_TRUE(updater);
        auto update = run(updater->check());
        if (c.offered) {
            ASSERT_TRUE(update) << update.error().detail;
            ASSERT_TRUE(*update);
            EXPECT_EQ((*update)->version(), "0.2.0");
        } else {
            ASSERT_FALSE(update);
            // Every refusal is body_too_large, never a parse error.
            EXPECT_EQ(update.error().code, ErrorCode::body_too_large) << update.error().detail;
        }
    }
}

// The installer is read up to its bound (lowered here) and no further: a declared longer one fails
// the download before any piece is read, an undeclared longer or endless one at the piece that
// passes the bound, which is not reported to the chunk callback.
TEST_F(UpdaterAgainstServer, InstallerPastItsBoundFailsTheDownload) {
    constexpr std::uint64_t bound = 256 * 1024;
    auto registration = kelmor::testing::test_registration(*server_, *key_);
    // Lowers the installer bound to 256 KiB so the cases stay small.
    registration.body_limits.installer = bound;
    register_updater(app_, registration);
    struct Case {
        const char* name;
        std::uint64_t size;  // 0: endless
        nlohmann::json fault;
        bool downloaded;
        std::uint64_t most_reported;  // bytes reported to the chunk callback at most
    };
    // A declared length past the bound fails before any piece, so nothing is reported. With 64 KiB
    // chunks, bound+1 bytes arrive as four full chunks and then one byte. At most the bound is
    // reported, because the piece that crosses it is not.
    const Case cases[] = {
        {"at the bound", bound, nlohmann::json::object(), true, bound},
        {"at the bound, length undeclared", bound, undeclared_length, true, bound},
        {"declared past the bound", bound + 1, nlohmann::json::object(), false, 0},
        {"past the bound, length undeclared", bound + 1, undeclared_length, false, bound},
        {"endless", 0, undeclared_length, false, bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MZ and then filler up to the case's size, for example 262144 = 2 + 262142. The endless
        // case starts from just MZ before make_endless lengthens the file.
        const std::string installer = "MZ" + std::string(c.size != 0 ? c.size - 2 : 0, 'x');
        offer("0.2.0", installer, "version:0.2.0");
        if (c.size == 0) {
            make_endless(INSTALLER_PATH);
        }
        server_->fault(INSTALLER_PATH, c.fault);
        auto update = check();
        ASSERT_TRUE(update);

        std::uint64_t reported = 0;
        int finished = 0;
        auto bytes = run(update->download(
            [&](std::size_t length, std::optional<std::uint64_t>) { reported += length; },
            [&] { ++finished; }));
        // This bound holds for every case, including those that fail.
        EXPECT_LE(reported, c.most_reported);
        if (c.downloaded) {
            ASSERT_TRUE(bytes) << bytes.error().detail;
            EXPECT_EQ(*bytes, installer);
            EXPECT_EQ(finished, 1);
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error().code, ErrorCode::body_too_large) << bytes.error().detail;
            // On failure the finish callback never runs.
            EXPECT_EQ(finished, 0);
        }
    }
}

TEST(UpdaterBuilder, RefusesInvalidHeaders) {
    // A default Registration is enough, because the builder checks each header as it is added and
    // returns false for an invalid name or value.
    UpdaterBuilder builder(std::make_shared<Registration>());
    EXPECT_TRUE(builder.header("Accept", "application/json"));
    EXPECT_FALSE(builder.header("Bad Name", "x"));
    EXPECT_FALSE(builder.header("X-Split", "a\r\nInjected: 1"));
}

}  // namespace
}  // namespace kelmor::framework::updater
