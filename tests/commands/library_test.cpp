#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalog/catalog.hpp"
#include "command_fixture.hpp"
#include "minisign_fixture.hpp"

namespace kelmor::launcher {
namespace {

TEST(LibraryCommand, TheProductNamedAtStartIsHandedOverOnce) {
    const auto machine = testing::make_command_machine();
    // Without a refresh the library never reaches the update server.
    testing::CommandCaller caller(machine->machine(), "", catalog::Product::ossriventa);

    // Two identical calls: only the first may carry the selection, and the second reports null.
    const auto first = caller.call("library", R"({"refresh":false})");
    const auto second = caller.call("library", R"({"refresh":false})");
    ASSERT_TRUE(first.resolved && second.resolved);
    EXPECT_EQ(nlohmann::json::parse(first.json)["selection"], "ossriventa");
    EXPECT_EQ(nlohmann::json::parse(second.json)["selection"], nullptr);
}

TEST(LibraryCommand, ARefreshShowsWhatTheServerOffersAgainstWhatIsInstalled) {
    const auto machine = testing::make_command_machine();
    testing::DevUpdateServer server;
    testing::CommandCaller caller(machine->machine(), server.url());
    // Tavisk is installed per machine at 1.4.0 and offered at 1.5.0, so it has an update. Quib is
    // offered at the version already installed, so it has none.
    machine->install(catalog::Product::tavisk, "1.4.0", {"--per-machine"});
    machine->install(catalog::Product::quib, "2.0.0");
    server.offer(catalog::Product::tavisk, "1.5.0");
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();

    const auto answer = caller.call("library", R"({"refresh":true})");
    // Ossriventa is neither installed nor offered, so both fields are null, and each product
    // reports not running.
    EXPECT_EQ(
        answer,
        testing::resolved(
            R"({"products":[)"
            R"({"id":"tavisk","installed":"1.4.0","available":"1.5.0","update_available":true,"running":false},)"
            R"({"id":"quib","installed":"2.0.0","available":"2.0.0","update_available":false,"running":false},)"
            R"({"id":"ossriventa","installed":null,"available":null,"update_available":false,"running":false}],)"
            R"("catalog_available":true,"selection":null})"));
}

TEST(LibraryCommand, TheCatalogIsCheckedWithTheLaunchersKeyAndClock) {
    const auto machine = testing::make_command_machine();
    testing::DevUpdateServer server;
    testing::CommandCaller caller(machine->machine(), server.url());
    server.offer(catalog::Product::quib, "2.0.0");
    server.publish();
    // Each check makes a fresh refresh call, so every changed clock or key takes effect on the
    // next call.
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

    // The clock is restored first, so the last failure can only come from the public key of an
    // unrelated key pair.
    caller.state().catalog_clock = catalog::system_unix_seconds;
    caller.state().catalog_public_key = testing::MinisignKeyPair().public_key_line();
    EXPECT_FALSE(catalog_available());
}

}  // namespace
}  // namespace kelmor::launcher
