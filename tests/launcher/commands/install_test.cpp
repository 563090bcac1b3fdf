/*
 * Runs the install command end to end through CommandCaller. Each test gets a fresh machine, an
 * update server and a caller bound to both. It publishes offers, calls the command, then checks
 * the answer, the registered installation, the installer runs, the paths the server received and
 * the events sent. begin_held_download lets a test change the machine or drop the runtime while a
 * download is under way. TearDown checks after every test that no download folder is left.
 * Parameterised suites cover the version comparison, installers that register the wrong version or
 * nothing, and changes made during the download.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "standin_cases.hpp"
#include "windows/installation.hpp"

namespace kelmor::launcher {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::rejected;
using testing::resolved;

// The refusal for a running product, expected both before any network access and after a held
// download during which the product was started.
constexpr std::string_view CLOSE_FIRST =
    "Beende die Anwendung zuerst. Aktive Streams und Aufnahmen laufen weiter.";
// The refusal when the check comes before the download; the same check after a download expects a
// different wording, given inline in the during-download case.
constexpr std::string_view ALREADY_INSTALLED =
    "Diese oder eine neuere Version ist bereits installiert.";
// Names the held piece for both fault's "hold_end" and release(), so the two must use the same
// string for release_download to free it.
constexpr const char* HELD_DOWNLOAD = "quib-download";

// A test name made of `text`, every character other than a letter or digit replaced by '_'.
std::string test_name(std::string text) {
    // Parameterised test names may hold only letters, digits and underscores, so
    // "installed_2.0.0+7" becomes "installed_2_0_0_7".
    std::ranges::replace_if(
        text, [](char c) { return !std::isalnum(c); }, '_');
    return text;
}

class InstallCommand : public ::testing::Test {
  protected:
    // Runs after every test, including those that drop the runtime or refuse after a held
    // download, so each path must remove its folder.
    void TearDown() override {
        // Whatever the answer, the run's download folder is gone by the time it arrives.
        EXPECT_THAT(machine->download_folders(), IsEmpty());
    }

    // Returns "none" when no installation is found, so tests compare plain strings; the
    // registers_2_0_0_1 case expects build metadata such as "+1" to be kept.
    std::string installed_version(catalog::Product product) {
        const auto installation = windows::find_installation(machine->machine(), product);
        return installation ? installation->version.to_string() : "none";
    }

    test::Answer install(catalog::Product product) {
        return caller.call("install", testing::product_args(product));
    }

    // Counts the exact installer path among every request the server received; the version must
    // parse, since the parsed result is dereferenced unchecked.
    bool requested(catalog::Product product, const std::string& version) const {
        const auto paths = server.request_paths();
        return std::ranges::count(
                   paths, catalog::installer_path(product, *base::SemVer::parse(version))) > 0;
    }

    // Offers quib 2.0.0 and starts its installation; returns once the download has begun. The
    // server holds back the package's last piece until release_download(), so the download lasts
    // however long the test takes, whatever the machine's load.
    std::shared_ptr<test::RecordingResponder> begin_held_download() {
        server.offer(catalog::Product::quib, "2.0.0");
        server.publish();
        // Has the server send the installer in 65536-byte chunks and hold back the end until the
        // hold named HELD_DOWNLOAD is released.
        server.server().fault(
            catalog::installer_path(catalog::Product::quib, *base::SemVer::parse("2.0.0")),
            {{"chunk_size", 65536}, {"hold_end", HELD_DOWNLOAD}});
        // begin() returns at once, so the test can act while the download waits on the held piece.
        auto answer = caller.begin("install", testing::product_args(catalog::Product::quib));
        // Waiting for the installer request means the download has begun; tests then expect
        // exactly one download folder.
        EXPECT_TRUE(
            testing::eventually([&] { return requested(catalog::Product::quib, "2.0.0"); }));
        return answer;
    }
    void release_download() { server.server().release(HELD_DOWNLOAD); }

    // Members are initialised in declaration order, and caller needs machine and server, so these
    // three must stay in this order.
    std::unique_ptr<testing::CommandMachine> machine = testing::make_command_machine();
    testing::CommandUpdateServer server;
    testing::CommandCaller caller{machine->machine(), server.url()};
};

TEST_F(InstallCommand, InstallsTheOfferedVersionWithProgressAndOneInstallingEventAtTheEnd) {
    server.offer(catalog::Product::quib, "2.4.10");
    server.publish();

    // A successful install resolves with JSON null.
    EXPECT_EQ(install(catalog::Product::quib), resolved("null"));
    EXPECT_EQ(installed_version(catalog::Product::quib), "2.4.10");
    const auto runs = machine->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["role"], "installer");
    EXPECT_THAT(runs[0]["args"], IsEmpty());  // a first installation runs as by hand

    const auto events = caller.events();
    // At least one download progress event plus the final installing event.
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    // Every event but the last must be a progress event for quib whose downloaded count strictly
    // grows; total is taken from the last of them.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "launcher-progress");
        const auto payload = nlohmann::json::parse(events[i].second);
        EXPECT_EQ(payload["product"], "quib");
        EXPECT_EQ(payload["installing"], false);
        EXPECT_GT(payload["downloaded"].get<std::uint64_t>(), last);
        last = payload["downloaded"];
        total = payload["total"];
    }
    EXPECT_EQ(last, total);  // the download ended complete before the installer ran
    EXPECT_EQ(events.back().first, "launcher-progress");
    // Matched as an exact string, so key order and spacing in the payload are part of what is
    // checked.
    EXPECT_EQ(events.back().second, R"({"product":"quib","downloaded":)" + std::to_string(total) +
                                        R"(,"total":)" + std::to_string(total) +
                                        R"(,"installing":true})");
}
KELMOR_ALSO_ON_STANDIN_MACHINE(InstallCommand,
                               InstallsTheOfferedVersionWithProgressAndOneInstallingEventAtTheEnd);

// An installed version of quib and whether installing the offered 2.0.0 over it should go ahead.
struct VersionCase {
    const char* installed;
    bool proceeds;
};

class InstalledAgainstOffered : public InstallCommand,
                                public ::testing::WithParamInterface<VersionCase> {};

TEST_P(InstalledAgainstOffered, OnlyAnOlderInstallationIsReplaced) {
    machine->install(catalog::Product::quib, GetParam().installed);
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    // The watch records the folder count when it is made, so fired() reports only folders created
    // by the install call below.
    const auto temp = machine->watch_temporary_folders();

    const test::Answer answer = install(catalog::Product::quib);

    if (GetParam().proceeds) {
        EXPECT_EQ(answer, resolved("null"));
        EXPECT_EQ(installed_version(catalog::Product::quib), "2.0.0");
    } else {
        // A refusal must come before any download: no folder, no installer request, no run, and
        // the installed version unchanged.
        EXPECT_EQ(answer, rejected(ALREADY_INSTALLED));
        EXPECT_FALSE(temp->fired()) << "a download folder was created";
        EXPECT_FALSE(requested(catalog::Product::quib, "2.0.0"));
        EXPECT_THAT(machine->runs(), IsEmpty());
        EXPECT_EQ(installed_version(catalog::Product::quib), GetParam().installed);
    }
}

// Versions equal to 2.0.0 (build metadata "+7" included) or newer are refused; the pre-release
// 2.0.0-beta.1 and the older 1.9.9 are replaced.
INSTANTIATE_TEST_SUITE_P(
    Versions, InstalledAgainstOffered,
    ::testing::Values(VersionCase{"2.0.0", false}, VersionCase{"2.0.0+7", false},
                      VersionCase{"3.0.0", false}, VersionCase{"2.0.0-beta.1", true},
                      VersionCase{"1.9.9", true}),
    [](const auto& info) { return test_name(std::string("installed_") + info.param.installed); });

TEST_F(InstallCommand, AProductWithoutPackageIsRefusedBeforeAnyRegistryLookup) {
    machine->install(catalog::Product::ossriventa, "1.0.0");
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    // Made after the machine's own install, so only registry keys opened by the install command
    // count.
    const auto registry = machine->watch_registry();

    // ossriventa is installed but only quib is offered, so the refusal must come from the catalog
    // alone.
    EXPECT_EQ(install(catalog::Product::ossriventa),
              rejected("Dieses Installationspaket ist derzeit nicht verfügbar."));
    EXPECT_FALSE(registry->fired());
}

TEST_F(InstallCommand, ATaviskInstalledForAllUsersIsUpdatedSilentlyInItsScope) {
    machine->install(catalog::Product::tavisk, "1.0.0", {"--per-machine"});
    const auto before = windows::find_installation(machine->machine(), catalog::Product::tavisk);
    ASSERT_TRUE(before && before->all_users);
    server.offer(catalog::Product::tavisk, "2.0.0");
    server.publish();

    EXPECT_EQ(install(catalog::Product::tavisk), resolved("null"));
    const auto runs = machine->runs();
    ASSERT_EQ(runs.size(), 1u);
    // An update of an all-users installation runs silently, in the all-users scope, marked as an
    // update.
    EXPECT_THAT(runs[0]["args"], ElementsAre("/S", "/allusers", "--updated"));
    const auto after = windows::find_installation(machine->machine(), catalog::Product::tavisk);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->all_users);
    EXPECT_EQ(after->version.to_string(), "2.0.0");
    // The executable path is unchanged, so the update replaced the installation in place.
    EXPECT_EQ(after->exe, before->exe);
}
KELMOR_ALSO_ON_STANDIN_MACHINE(InstallCommand,
                               ATaviskInstalledForAllUsersIsUpdatedSilentlyInItsScope);

// The installation must carry exactly the package's version, build metadata included.
class InstallerRegistersAnotherVersion : public InstallCommand,
                                         public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallerRegistersAnotherVersion, IsReported) {
    // The package is 2.0.0 but its installer registers the parameter's version.
    server.offer(catalog::Product::quib, "2.0.0", {}, GetParam());
    server.publish();

    EXPECT_EQ(install(catalog::Product::quib),
              rejected("Die eingerichtete Version stimmt nicht mit dem gewählten Update überein."));
    // The mismatching installation is left as the installer registered it.
    EXPECT_EQ(installed_version(catalog::Product::quib), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Versions, InstallerRegistersAnotherVersion,
                         ::testing::Values("2.0.1", "2.0.0+1"), [](const auto& info) {
                             return test_name(std::string("registers_") + info.param);
                         });

TEST_F(InstallCommand, AnInstallerThatRegistersNothingIsReported) {
    // The installer runs but writes no registration, so the lookup afterwards finds nothing.
    server.offer(catalog::Product::ossriventa, "1.2.0", {"--no-register"});
    server.publish();

    EXPECT_EQ(install(catalog::Product::ossriventa),
              rejected("Windows hat die Installation noch nicht eingetragen."));
}

TEST_F(InstallCommand, AFailingInstallerPassesItsMessageOn) {
    // The installer exits with code 3.
    server.offer(catalog::Product::quib, "2.0.0", {"--exit-code", "3"});
    server.publish();

    EXPECT_EQ(install(catalog::Product::quib),
              rejected("Der Installationsassistent wurde abgebrochen oder meldet einen Fehler."));
    EXPECT_EQ(installed_version(catalog::Product::quib), "none");
    // The uninstall call gets the not-installed answer rather than the busy answer, which shows
    // the failed install released the lock.
    EXPECT_EQ(caller.call("uninstall", testing::product_args(catalog::Product::quib)),
              rejected("Die Anwendung ist nicht installiert."))
        << "the next action is accepted at once";
}

TEST_F(InstallCommand, InstallsWhatItsOwnCatalogOffersNotWhatTheLibrarySawEarlier) {
    server.offer(catalog::Product::quib, "1.9.0");
    server.publish();
    // A refreshed library call caches a catalog offering 1.9.0; index 1 is quib in the products
    // array.
    const auto seen = caller.call("library", R"({"refresh":true})");
    ASSERT_TRUE(seen.resolved);
    ASSERT_EQ(nlohmann::json::parse(seen.json)["products"][1]["available"], "1.9.0");

    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    // The install fetches the catalog again and finds 2.0.0, and it never requests the 1.9.0
    // installer.
    EXPECT_EQ(install(catalog::Product::quib), resolved("null"));
    EXPECT_EQ(installed_version(catalog::Product::quib), "2.0.0");
    EXPECT_FALSE(requested(catalog::Product::quib, "1.9.0"));

    // The library's cache is the library's own: still what it verified itself.
    const auto later = caller.call("library", R"({"refresh":false})");
    // A call without refresh answers from the library's cache, which the install's own catalog did
    // not replace.
    EXPECT_EQ(nlohmann::json::parse(later.json)["products"][1]["available"], "1.9.0");
}

TEST_F(InstallCommand, ARunningProductIsRefusedBeforeAnyNetworkAccess) {
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    machine->run_product_process(catalog::Product::quib);

    EXPECT_EQ(install(catalog::Product::quib), rejected(CLOSE_FIRST));
    // No path at all was requested, not even the catalog.
    EXPECT_THAT(server.request_paths(), IsEmpty());
}
KELMOR_ALSO_ON_STANDIN_MACHINE(InstallCommand, ARunningProductIsRefusedBeforeAnyNetworkAccess);

// What the user may do while the package downloads; the checks after the download see it.
struct DuringDownloadCase {
    // Used for the test name and, through PrintTo, in failure output.
    const char* name;
    // Called on the machine while the download is held.
    void (*act)(testing::CommandMachine&);
    // The refusal expected once the download is released.
    std::string_view answer;
};

// Without this, gtest would print the case, function pointer included, as raw bytes.
void PrintTo(const DuringDownloadCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangedDuringTheDownload : public InstallCommand,
                                 public ::testing::WithParamInterface<DuringDownloadCase> {};

TEST_P(ChangedDuringTheDownload, IsRefusedAfterItWithoutInstallerAndTheFileRemoved) {
    const auto answer = begin_held_download();
    ASSERT_EQ(machine->download_folders().size(), 1u);
    // The change happens while the package's last piece is held, so the checks after the download
    // must see it.
    GetParam().act(*machine);
    release_download();

    EXPECT_EQ(answer->wait(), rejected(GetParam().answer));
    EXPECT_THAT(machine->runs(), IsEmpty());
    // No event may report installing as true, since the installer never ran.
    for (const auto& [event, payload] : caller.events()) {
        EXPECT_EQ(nlohmann::json::parse(payload)["installing"], false);
    }
}
KELMOR_ALSO_ON_STANDIN_MACHINE(ChangedDuringTheDownload,
                               IsRefusedAfterItWithoutInstallerAndTheFileRemoved);

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedDuringTheDownload,
    ::testing::Values(DuringDownloadCase{"product_started",
                                         [](testing::CommandMachine& machine) {
                                             machine.run_product_process(catalog::Product::quib);
                                         },
                                         CLOSE_FIRST},
                      DuringDownloadCase{
                          "same_version_installed",
                          [](testing::CommandMachine& machine) {
                              machine.install(catalog::Product::quib, "2.0.0");
                          },
                          "Diese oder eine neuere Version wurde bereits installiert."}),
    [](const auto& info) { return std::string(info.param.name); });

// drop_tasks destroys the runtime while the download is held; the folder must go and the lock must
// be free although no answer ever arrives.
TEST_F(InstallCommand, AnInstallDroppedDuringItsDownloadRemovesItsFolderAndFreesTheLock) {
    const auto answer = begin_held_download();
    ASSERT_EQ(machine->download_folders().size(), 1u);

    caller.drop_tasks();
    EXPECT_THAT(machine->download_folders(), IsEmpty());
    // try_lock succeeding shows the dropped task released the busy lock.
    EXPECT_TRUE(caller.state().busy_lock.try_lock());
    EXPECT_THAT(machine->runs(), IsEmpty());
}

TEST_F(InstallCommand, LibraryAnswersWhileAnInstallRunsAndOtherLongActionsAreRefused) {
    // The installer's delay keeps the installation under way while the other calls below are made.
    server.offer(catalog::Product::quib, "2.0.0", {"--delay-ms", "1500"});
    server.publish();

    const auto installing = caller.begin("install", testing::product_args(catalog::Product::quib));
    // The last event reporting installing as true means the installer has started.
    ASSERT_TRUE(testing::eventually([&] {
        const auto events = caller.events();
        return !events.empty() && nlohmann::json::parse(events.back().second)["installing"] == true;
    }));

    const auto library = caller.call("library", R"({"refresh":false})");
    ASSERT_TRUE(library.resolved);
    // While the installer runs, the library call still answers and reports quib as not installed.
    EXPECT_EQ(nlohmann::json::parse(library.json)["products"][1]["installed"], nullptr);
    // Long actions are refused even for another product, tavisk, so the lock covers all products.
    for (const char* command : {"install", "uninstall", "start"}) {
        EXPECT_EQ(caller.call(command, testing::product_args(catalog::Product::tavisk)),
                  rejected("Eine andere Aktion läuft."))
            << command;
    }

    EXPECT_EQ(installing->wait(), resolved("null"));
    EXPECT_EQ(installed_version(catalog::Product::quib), "2.0.0");
}

TEST_F(InstallCommand, LongActionsFindingTheLockHeldHaveNoEffect) {
    machine->install(catalog::Product::quib, "1.0.0");
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    // The test takes the busy lock itself, as if another action held it.
    auto held = caller.state().busy_lock.try_lock();
    ASSERT_TRUE(held);
    const auto registry = machine->watch_registry();

    for (const char* command : {"install", "uninstall", "start"}) {
        EXPECT_EQ(caller.call(command, testing::product_args(catalog::Product::quib)),
                  rejected("Eine andere Aktion läuft."))
            << command;
    }
    // A refused action leaves no trace: no request, no registry key opened, no run, no start and
    // no event.
    EXPECT_THAT(server.request_paths(), IsEmpty());
    EXPECT_FALSE(registry->fired());
    EXPECT_THAT(machine->runs(), IsEmpty());
    EXPECT_THAT(machine->started_products(), IsEmpty());
    EXPECT_THAT(caller.events(), IsEmpty());

    // After the lock is released, the same install goes ahead.
    held->release();
    EXPECT_EQ(caller.call("install", testing::product_args(catalog::Product::quib)),
              resolved("null"));
}

}  // namespace
}  // namespace kelmor::launcher
