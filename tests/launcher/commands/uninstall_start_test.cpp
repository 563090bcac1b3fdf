#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "command_fixture.hpp"
#include "standin_cases.hpp"
#include "windows/installation.hpp"

namespace kelmor::launcher {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::rejected;
using testing::resolved;
using ::testing::SizeIs;

// The rejection both commands give for a product with no installation.
constexpr std::string_view NOT_INSTALLED = "Die Anwendung ist nicht installiert.";

class ProductCommands : public ::testing::Test {
  protected:
    test::Answer uninstall(catalog::Product product) {
        return caller.call("uninstall", testing::product_args(product));
    }
    test::Answer start(catalog::Product product) {
        return caller.call("start", testing::product_args(product));
    }

    bool installed(catalog::Product product) {
        return windows::find_installation(machine->machine(), product).has_value();
    }
    // The machine's clock: the uninstall command waits by it.
    machine::Machine::Clock::time_point now() { return machine->machine().now(); }

    // Declared before caller, because members are built in declaration order and caller is built
    // from this machine.
    std::unique_ptr<testing::CommandMachine> machine = testing::make_command_machine();
    // These commands never reach the update server.
    testing::CommandCaller caller{machine->machine(), ""};
};

// pack_options go to install; switches are the arguments the uninstaller is expected to receive,
// in order.
struct UninstallCase {
    catalog::Product product;
    std::vector<std::string> pack_options;
    std::vector<std::string> switches;
};

class UninstallSwitches : public ProductCommands,
                          public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallSwitches, TheUninstallerRunsSilentlyInTheInstallationsScope) {
    machine->install(GetParam().product, "1.0.0", GetParam().pack_options);
    ASSERT_TRUE(installed(GetParam().product));

    EXPECT_EQ(uninstall(GetParam().product), resolved("null"));
    // The earlier install is not logged, so the uninstaller is the only run. For tavisk
    // per-machine its args must be /S, /allusers, --updated.
    const auto runs = machine->runs();
    ASSERT_THAT(runs, SizeIs(1));
    EXPECT_EQ(runs[0]["role"], "uninstaller");
    EXPECT_THAT(runs[0]["args"], ElementsAreArray(GetParam().switches));
    EXPECT_FALSE(installed(GetParam().product));
}
KELMOR_ALSO_ON_STANDIN_MACHINE(UninstallSwitches, TheUninstallerRunsSilentlyInTheInstallationsScope,
                               "tavisk_per_machine");

// The generator appends _per_user or _per_machine according to whether pack_options is empty,
// giving names such as tavisk_per_machine, which the mark above names.
INSTANTIATE_TEST_SUITE_P(Products, UninstallSwitches,
                         ::testing::Values(UninstallCase{catalog::Product::quib, {}, {"/S"}},
                                           UninstallCase{catalog::Product::ossriventa, {}, {"/S"}},
                                           UninstallCase{catalog::Product::tavisk,
                                                         {},
                                                         {"/S", "/currentuser", "--updated"}},
                                           UninstallCase{catalog::Product::tavisk,
                                                         {"--per-machine"},
                                                         {"/S", "/allusers", "--updated"}}),
                         [](const auto& info) {
                             return std::string(catalog::product_table(info.param.product).id) +
                                    (info.param.pack_options.empty() ? "_per_user"
                                                                     : "_per_machine");
                         });

TEST_F(ProductCommands, AnUninstallerThatFinishesAfterItExitedIsWaitedFor) {
    // The uninstaller exits 0 at once but removes the installation 1200 ms later by the machine's
    // clock. The answer resolves only after that, so at least 1200 ms have passed.
    machine->install(catalog::Product::quib, "1.0.0", {"--uninstall-late-ms", "1200"});

    const auto begun = now();
    EXPECT_EQ(uninstall(catalog::Product::quib), resolved("null"));
    EXPECT_GE(now() - begun, std::chrono::milliseconds(1200));
    EXPECT_FALSE(installed(catalog::Product::quib));
}
KELMOR_ALSO_ON_STANDIN_MACHINE(ProductCommands, AnUninstallerThatFinishesAfterItExitedIsWaitedFor);

TEST_F(ProductCommands, AnUninstallerThatNeverFinishesIsGivenUpOnAfterFiftyChecks) {
    // With 60000 ms the removal never happens while the command waits. The answer must be a
    // rejection, arriving after at least 5 s and less than 15 s of machine time.
    machine->install(catalog::Product::quib, "1.0.0", {"--uninstall-late-ms", "60000"});

    const auto begun = now();
    const auto answer = uninstall(catalog::Product::quib);
    const auto waited = now() - begun;
    EXPECT_EQ(answer, rejected("Windows hat die Deinstallation noch nicht abgeschlossen. "
                               "Aktualisiere die Bibliothek."));
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    EXPECT_LT(waited, std::chrono::milliseconds(15000));
    // The lock is free again at once.
    EXPECT_EQ(start(catalog::Product::ossriventa), rejected(NOT_INSTALLED));
}

TEST_F(ProductCommands, AFailingUninstallerIsReportedWithoutWaiting) {
    // The uninstaller exits with 2 and removes nothing, so the product is still installed
    // afterwards.
    machine->install(catalog::Product::quib, "1.0.0", {"--uninstall-exit-code", "2"});

    EXPECT_EQ(uninstall(catalog::Product::quib),
              rejected("Der Installationsassistent wurde abgebrochen oder meldet einen Fehler."));
    EXPECT_TRUE(installed(catalog::Product::quib));
}

TEST_F(ProductCommands, ARunningProductIsNotUninstalled) {
    machine->install(catalog::Product::quib, "1.0.0");
    // The product's process runs, so the command rejects before starting the uninstaller; no run
    // is logged.
    machine->run_product_process(catalog::Product::quib);

    EXPECT_EQ(uninstall(catalog::Product::quib),
              rejected("Beende die Anwendung zuerst. Aktive Streams und Aufnahmen laufen weiter."));
    EXPECT_THAT(machine->runs(), IsEmpty());
    EXPECT_TRUE(installed(catalog::Product::quib));
}

TEST_F(ProductCommands, AProductThatIsNotInstalledIsReportedSoEvenWhileItsNameRuns) {
    // Only a process with the product's name runs; there is no installation behind it.
    machine->run_product_process(catalog::Product::ossriventa);

    EXPECT_EQ(uninstall(catalog::Product::ossriventa), rejected(NOT_INSTALLED));
    EXPECT_EQ(start(catalog::Product::ossriventa), rejected(NOT_INSTALLED));
    EXPECT_THAT(machine->runs(), IsEmpty());
}

TEST_F(ProductCommands, StartLaunchesTheProductWithItsIdInItsFolderAndAgainWhenAsked) {
    machine->install(catalog::Product::quib, "1.0.0");
    const auto installation =
        windows::find_installation(machine->machine(), catalog::Product::quib);
    ASSERT_TRUE(installation);

    EXPECT_EQ(start(catalog::Product::quib), resolved("null"));
    ASSERT_TRUE(testing::eventually([&] { return machine->started_products().size() == 1; }));
    const auto report = machine->started_products().front();
    EXPECT_EQ(report.at("product"), "quib");
    EXPECT_EQ(report.at("product_set"), "1");
    EXPECT_EQ(report.at("cwd"), installation->exe.parent_path().string());
    EXPECT_EQ(report.at("exe"), installation->exe.string());

    // A product that runs already is started once more.
    EXPECT_EQ(start(catalog::Product::quib), resolved("null"));
    // A second start gives a second report, even though the first product is still running.
    EXPECT_TRUE(testing::eventually([&] { return machine->started_products().size() == 2; }));
}
KELMOR_ALSO_ON_STANDIN_MACHINE(ProductCommands,
                               StartLaunchesTheProductWithItsIdInItsFolderAndAgainWhenAsked);

}  // namespace
}  // namespace kelmor::launcher
