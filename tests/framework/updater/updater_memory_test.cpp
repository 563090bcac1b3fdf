// The self-updater on the machine in memory, against the local update server: check, download,
// verification, the installer written through the machine and its start with the end of the
// process recorded instead of carried out. The running program's path, arguments and system folder
// are the machine's, not the test program's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/updater/updater.hpp"
#include "memory_machine.hpp"
#include "release_fixture.hpp"

namespace kelmor::framework::updater {
namespace {

namespace fs = std::filesystem;
using kelmor::testing::MemoryMachine;

// The server path the installer is published to and that the manifest names.
constexpr std::string_view INSTALLER_PATH = "/launcher/update.bin";

class UpdaterInMemory : public kelmor::testing::ReleaseServerSuite {
  protected:
    void SetUp() override {
        // The machine reports this program path, these arguments and this system folder. The tests
        // expect the NSIS arguments and the msiexec path to come from here.
        machine_.set_running_program(
            {"/memory/kelmor-launcher", {"--product", "tavisk"}, "C:\\Memory\\System32"});
        Registration registration = kelmor::testing::test_registration(*server_, *key_);
        // The updater writes files, starts programs and asks for the exit through this machine.
        registration.machine = &machine_;
        register_updater(app_, std::move(registration));
    }

    // Offers `installer` as version 0.2.0 for the platform key.
    void offer(std::string_view installer, std::string_view platform) {
        // Signs with the suite's key, with the trusted comment naming 0.2.0, as the manifest does.
        const std::string signature = kelmor::testing::publish_installer(
            *server_, *key_, INSTALLER_PATH, installer, "version:0.2.0");
        server_->put(kelmor::testing::MANIFEST_PATH,
                     kelmor::testing::manifest_for(
                         "0.2.0", platform,
                         kelmor::testing::server_address(*server_) + std::string(INSTALLER_PATH),
                         signature));
    }

    // Checks, downloads, verifies and starts the update, as the launcher_update command does.
    std::expected<void, Error> update() {
        auto updater = updater_builder(app_).build();
        if (!updater) {
            return std::unexpected(updater.error());
        }
        // No update found is turned into release_not_found, so update() fails both on errors and
        // when nothing is offered.
        auto task = [&]() -> asio::awaitable<std::expected<void, Error>> {
            auto found = co_await updater->check();
            if (!found) {
                co_return std::unexpected(found.error());
            }
            if (!*found) {
                co_return std::unexpected(make_error(ErrorCode::release_not_found, "no update"));
            }
            // Called with no progress or finish callbacks.
            co_return co_await (*found)->download_and_install({}, {});
        };
        return kelmor::testing::run_task(app_.runtime(), task());
    }

    kelmor::testing::TempDir root_;
    // Declared after root_, so root_ exists when the machine is built from its path, since members
    // are built in order of declaration.
    MemoryMachine machine_{root_.path()};
    kelmor::testing::TestApp app_;
};

TEST_F(UpdaterInMemory, TheInstallerIsWrittenAndStartedOnTheMachineAndTheEndRecorded) {
    const std::string installer = "MZ\x90\x00 stand-in installer";
    offer(installer, "windows-x86_64-nsis");
    auto updated = update();
    ASSERT_TRUE(updated) << updated.error().detail;

    // Exactly one new file, in a folder directly under the machine's root.
    ASSERT_EQ(machine_.new_files().size(), 1u);
    const fs::path written = machine_.new_files().front();
    EXPECT_EQ(written.parent_path().parent_path(), root_.path());
    EXPECT_EQ(kelmor::testing::read_file(written), installer);
    ASSERT_EQ(machine_.opened().size(), 1u);
    const MemoryMachine::Opened opened = machine_.opened().front();
    EXPECT_EQ(opened.program, written.string());
    // The arguments after /ARGS are the machine's, not those of the test program.
    EXPECT_EQ(opened.arguments,
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--product", "tavisk"}));
    // The exit is recorded once, with code 0, and not carried out.
    EXPECT_EQ(machine_.exit_requests(), std::vector<std::uint32_t>{0});
}

TEST_F(UpdaterInMemory, MsiexecComesFromTheMachinesSystemFolder) {
    // A bare package offered under windows-x86_64 goes to msiexec.exe in the machine's system
    // folder.
    offer("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package", "windows-x86_64");
    auto updated = update();
    ASSERT_TRUE(updated) << updated.error().detail;
    ASSERT_EQ(machine_.opened().size(), 1u);
    EXPECT_EQ(machine_.opened().front().program, "C:\\Memory\\System32\\msiexec.exe");
    EXPECT_EQ(machine_.exit_requests(), std::vector<std::uint32_t>{0});
}

TEST_F(UpdaterInMemory, ARefusedInstallerFileStartsNothing) {
    offer("MZ installer", "windows-x86_64-nsis");
    // Writing the installer fails with ErrorCode::io. Nothing is started and no exit is requested.
    machine_.refuse_new_files(true);
    auto updated = update();
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().code, ErrorCode::io);
    EXPECT_TRUE(machine_.opened().empty());
    EXPECT_TRUE(machine_.exit_requests().empty());
}

TEST_F(UpdaterInMemory, AProgramWithoutAKnownPathHasNoUpdater) {
    // With no known program path, build fails with current_executable before any check.
    machine_.set_running_program({std::nullopt, {}, std::nullopt});
    auto updater = updater_builder(app_).build();
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().code, ErrorCode::current_executable);
}

}  // namespace
}  // namespace kelmor::framework::updater
