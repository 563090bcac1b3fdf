// The library command through the dispatcher against the local HTTPS update server on a free
// port and the command tests' machine with stand-in installers: the catalog cache across calls,
// the version comparison, the per-machine rule, the running check and the selection under load.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "command_fixture.hpp"
#include "minisign_fixture.hpp"
#include "standin_cases.hpp"

namespace kelmor::launcher {
namespace {

using Json = nlohmann::json;

class Library : public ::testing::Test {
  protected:
    // Parsing without exceptions turns a malformed answer into a discarded value instead of
    // throwing; the EXPECT reports the bad answer.
    Json library(bool refresh) {
        const auto answer =
            caller.call("library", refresh ? R"({"refresh":true})" : R"({"refresh":false})");
        EXPECT_TRUE(answer.resolved) << answer.json;
        return Json::parse(answer.json, nullptr, false);
    }
    static const Json& status(const Json& answer, catalog::Product product) {
        // Indexes by the enum's integer value, which relies on the products array following
        // Product's order: tavisk, quib, ossriventa.
        return answer["products"][static_cast<std::size_t>(product)];
    }

    std::unique_ptr<testing::CommandMachine> machine = testing::make_command_machine();
    testing::CommandUpdateServer server;
    testing::CommandCaller caller{machine->machine(), server.url()};
};

TEST_F(Library, TheFirstCallWithoutRefreshHoldsNoCatalog) {
    machine->install(catalog::Product::quib, "1.4.0");
    server.offer(catalog::Product::quib, "1.5.0");
    server.publish();
    // Without a refresh no catalog was ever loaded, so available is null although quib 1.5.0 is
    // offered.
    const Json answer = library(false);
    EXPECT_EQ(answer["catalog_available"], false);
    EXPECT_EQ(status(answer, catalog::Product::quib),
              Json::parse(R"({"id":"quib","installed":"1.4.0","available":null,)"
                          R"("update_available":false,"running":false})"));
    EXPECT_TRUE(server.request_paths().empty());
}

TEST_F(Library, ComparesInstalledWithOfferedVersionsAndKeepsTheCatalogUntilTheNextRefresh) {
    machine->install(catalog::Product::tavisk, "1.4.0");
    machine->install(catalog::Product::quib, "2.0.0-beta.1");
    machine->install(catalog::Product::ossriventa, "1.6.0");
    server.offer(catalog::Product::tavisk, "1.5.0");
    server.offer(catalog::Product::quib, "2.0.0");
    server.offer(catalog::Product::ossriventa, "1.5.0");
    server.publish();

    Json answer = library(true);
    EXPECT_EQ(answer["catalog_available"], true);
    EXPECT_EQ(status(answer, catalog::Product::tavisk)["update_available"], true);
    // 2.0.0 is newer than the installed 2.0.0-beta.1 because a release ranks above its
    // pre-releases.
    EXPECT_EQ(status(answer, catalog::Product::quib)["update_available"],
              true);  // release > pre-release
    EXPECT_EQ(status(answer, catalog::Product::ossriventa)["update_available"],
              false);  // newer installed
    EXPECT_EQ(status(answer, catalog::Product::ossriventa)["available"], "1.5.0");

    // The catalog changes on the server and tavisk is updated; without a refresh the held catalog
    // still answers, while the registry is read anew.
    server.withdraw(catalog::Product::quib);
    server.publish();
    machine->install(catalog::Product::tavisk, "1.5.0");
    // The request count before the call lets the next check prove that no request was made without
    // a refresh.
    const std::size_t requests = server.request_paths().size();
    answer = library(false);
    EXPECT_EQ(server.request_paths().size(), requests);
    // The registry is read on every call, so the new tavisk 1.5.0 shows and there is no longer an
    // update.
    EXPECT_EQ(status(answer, catalog::Product::tavisk)["installed"], "1.5.0");
    EXPECT_EQ(status(answer, catalog::Product::tavisk)["update_available"], false);
    // Still 2.0.0 from the held catalog, although quib was withdrawn on the server.
    EXPECT_EQ(status(answer, catalog::Product::quib)["available"], "2.0.0");

    answer = library(true);
    // After the refresh quib is no longer offered, so nothing is available and update_available is
    // false.
    EXPECT_EQ(status(answer, catalog::Product::quib)["available"], nullptr);
    EXPECT_EQ(status(answer, catalog::Product::quib)["installed"], "2.0.0-beta.1");
    EXPECT_EQ(status(answer, catalog::Product::quib)["update_available"], false);
}

TEST_F(Library, AFailedRefreshDropsTheCatalogHeldBefore) {
    server.offer(catalog::Product::quib, "1.5.0");
    server.publish();
    ASSERT_EQ(library(true)["catalog_available"], true);

    // The signature request now fails with 404, so the next refresh fails.
    server.server().fault("/launcher/catalog.json.sig", {{"status", 404}});
    const Json answer = library(true);
    EXPECT_EQ(answer["catalog_available"], false);
    EXPECT_EQ(status(answer, catalog::Product::quib)["available"], nullptr);
    // The failed refresh did not keep the older catalog for later calls either.
    EXPECT_EQ(library(false)["catalog_available"], false);
}

TEST_F(Library, OnlyTaviskCountsWhenInstalledForAllUsers) {
    machine->install(catalog::Product::tavisk, "3.1.0", {"--per-machine"});
    machine->install(catalog::Product::quib, "3.1.0", {"--per-machine"});
    const Json answer = library(false);
    EXPECT_EQ(status(answer, catalog::Product::tavisk)["installed"], "3.1.0");
    // quib installed for all users is not reported as installed; only tavisk is.
    EXPECT_EQ(status(answer, catalog::Product::quib)["installed"], nullptr);
}

TEST_F(Library, ReportsWhichProductsRun) {
    machine->run_product_process(catalog::Product::quib);
    const Json answer = library(false);
    EXPECT_EQ(status(answer, catalog::Product::tavisk)["running"], false);
    EXPECT_EQ(status(answer, catalog::Product::quib)["running"], true);
    EXPECT_EQ(status(answer, catalog::Product::ossriventa)["running"], false);
}

TEST(LibraryUnderLoad, ConcurrentCallsAllAnswerAndOnlyOneTakesTheSelection) {
    const auto machine = testing::make_command_machine();
    testing::CommandUpdateServer server;
    testing::CommandCaller caller(machine->machine(), server.url(), catalog::Product::quib);
    server.offer(catalog::Product::quib, "1.5.0");
    server.publish();

    std::vector<std::shared_ptr<test::RecordingResponder>> calls;
    // Twelve concurrent calls, every second one with a refresh.
    for (int i = 0; i < 12; ++i) {
        calls.push_back(
            caller.begin("library", i % 2 == 0 ? R"({"refresh":true})" : R"({"refresh":false})"));
    }
    int selections = 0;
    for (const auto& call : calls) {
        // wait() returns an optional answer, empty if none arrived.
        const auto answer = call->wait();
        ASSERT_TRUE(answer.has_value() && answer->resolved);
        selections += Json::parse(answer->json)["selection"] == "quib" ? 1 : 0;
    }
    // The selection named at start reaches exactly one of the concurrent answers.
    EXPECT_EQ(selections, 1);
    const auto after = caller.call("library", R"({"refresh":false})");
    // After the refreshes, a catalog is held for calls without refresh.
    EXPECT_EQ(Json::parse(after.json)["catalog_available"], true);
}

TEST(LibraryCommand, TheProductNamedAtStartIsHandedOverOnce) {
    const auto machine = testing::make_command_machine();
    // Without a refresh the library never reaches the update server.
    testing::CommandCaller caller(machine->machine(), "", catalog::Product::ossriventa);

    const auto first = caller.call("library", R"({"refresh":false})");
    const auto second = caller.call("library", R"({"refresh":false})");
    ASSERT_TRUE(first.resolved && second.resolved);
    EXPECT_EQ(nlohmann::json::parse(first.json)["selection"], "ossriventa");
    // The selection is handed over with the first answer only.
    EXPECT_EQ(nlohmann::json::parse(second.json)["selection"], nullptr);
}

TEST(LibraryCommand, ARefreshShowsWhatTheServerOffersAgainstWhatIsInstalled) {
    const auto machine = testing::make_command_machine();
    testing::CommandUpdateServer server;
    testing::CommandCaller caller(machine->machine(), server.url());
    machine->install(catalog::Product::tavisk, "1.4.0", {"--per-machine"});
    machine->install(catalog::Product::quib, "2.0.0");
    server.offer(catalog::Product::tavisk, "1.5.0");
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();

    const auto answer = caller.call("library", R"({"refresh":true})");
    // The whole answer is compared as one string, so key order and the null selection (none given
    // at start) are checked too.
    EXPECT_EQ(
        answer,
        testing::resolved(
            R"({"products":[)"
            R"({"id":"tavisk","installed":"1.4.0","available":"1.5.0","update_available":true,"running":false},)"
            R"({"id":"quib","installed":"2.0.0","available":"2.0.0","update_available":false,"running":false},)"
            R"({"id":"ossriventa","installed":null,"available":null,"update_available":false,"running":false}],)"
            R"("catalog_available":true,"selection":null})"));
}
KELMOR_ALSO_ON_STANDIN_MACHINE(LibraryCommand,
                               ARefreshShowsWhatTheServerOffersAgainstWhatIsInstalled);

TEST(LibraryCommand, TheCatalogIsCheckedWithTheLaunchersKeyAndClock) {
    const auto machine = testing::make_command_machine();
    testing::CommandUpdateServer server;
    testing::CommandCaller caller(machine->machine(), server.url());
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    auto catalog_available = [&] {
        const auto answer = caller.call("library", R"({"refresh":true})");
        return answer.resolved && nlohmann::json::parse(answer.json)["catalog_available"] == true;
    };
    ASSERT_TRUE(catalog_available());

    // Past the longest lifetime a catalog may have, it has expired.
    caller.state().catalog_clock = [] {
        return catalog::system_unix_seconds() +
               static_cast<std::int64_t>(catalog::CATALOG_MAX_LIFETIME) + 1;
    };
    EXPECT_FALSE(catalog_available());

    caller.state().catalog_clock = catalog::system_unix_seconds;
    // The clock is back to normal, but this key pair is not the one from catalog_key_pair() that
    // signed the catalog, so the check must fail.
    caller.state().catalog_public_key = testing::MinisignKeyPair().public_key_line();
    EXPECT_FALSE(catalog_available());
}

}  // namespace
}  // namespace kelmor::launcher
