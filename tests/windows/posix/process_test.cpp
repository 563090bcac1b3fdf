// Running check, product start and installer runs on the Linux stand-ins, with real processes: the
// stand-in product under the names the running check must tell apart, and parameterised stand-in
// installers and uninstallers that record the switches they receive.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "framework/updater/command_line.hpp"
#include "framework/updater/platform.hpp"
#include "standin_fixture.hpp"
#include "windows/installer.hpp"
#include "windows/messages.hpp"
#include "windows/product_process.hpp"

namespace kelmor::windows {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testing::StandinWorld;

// StandinWorld supplies base_, spawn, reports and wait_for_reports, which these tests use.
class RunningCheck : public StandinWorld {};

TEST_F(RunningCheck, MatchesTheWholeImageNameWithAsciiCaseFolded) {
    struct Case {
        std::string image;
        bool running;
    };
    // Only an image name equal to "Kelmor Tavisk.exe" apart from ASCII case counts as running; a
    // longer name or one without the extension does not.
    const std::vector<Case> cases = {
        {"Kelmor Tavisk.exe", true},
        {"KELMOR TAVISK.EXE", true},
        {"Kelmor Tavisk.exe.bak", false},
        {"Kelmor Tavisk", false},
    };
    for (const Case& c : cases) {
        // The copy sits in an unrelated folder, so only its file name can make it match.
        const fs::path program = base_ / "unrelated folder" / c.image;
        fs::create_directories(program.parent_path());
        fs::copy_file(KELMOR_STANDIN, program);
        // One report more than before shows that the spawned copy is up before the check runs.
        const std::size_t before = reports().size();
        const pid_t pid = spawn(program);
        ASSERT_EQ(wait_for_reports(before + 1).size(), before + 1) << c.image;

        // value() throws if the check itself failed, which fails the test.
        EXPECT_EQ(is_product_running(system_machine(), catalog::Product::tavisk).value(), c.running)
            << c.image;

        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Killing and reaping the copy before deleting it lets the next case start with nothing
        // running; the check after the loop confirms that.
        fs::remove(program);
    }
    EXPECT_FALSE(is_product_running(system_machine(), catalog::Product::tavisk).value());
}

// The executable of another user's process cannot be read; its first argument names it instead.
// The check runs in a child that has become "nobody" and looks at this test's processes.
TEST_F(RunningCheck, KnowsOtherUsersProcessesByTheirFirstArgument) {
    // Only root can take on another user's ids.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to take on another user";
    }
    for (const auto& [image, running] : {std::pair<std::string, bool>{"Kelmor Tavisk.exe", true},
                                         {"Kelmor Tavisk.exe.bak", false}}) {
        const fs::path program = base_ / "other user" / image;
        fs::create_directories(program.parent_path());
        fs::copy_file(KELMOR_STANDIN, program);
        const std::size_t before = reports().size();
        const pid_t product = spawn(program);
        ASSERT_EQ(wait_for_reports(before + 1).size(), before + 1) << image;

        // The check runs in a forked child that becomes user and group 65534, so the product
        // copies belong to another user; the exit code carries the result: 0 running, 1 not
        // running, 2 check failed, 3 could not change user.
        const pid_t checker = ::fork();
        if (checker == 0) {
            // The group goes first: after giving up the user id the child could no longer change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            const base::Result<bool> seen =
                is_product_running(system_machine(), catalog::Product::tavisk);
            ::_exit(!seen ? 2 : *seen ? 0 : 1);
        }
        int status = 0;
        ::waitpid(checker, &status, 0);
        // A checker ended by a signal has no exit code to compare.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), running ? 0 : 1) << image;

        ::kill(product, SIGKILL);
        ::waitpid(product, nullptr, 0);
        fs::remove(program);
    }
}

class ProductStart : public StandinWorld {
  protected:
    // Installs quib 1.0.0 with a packed installer and returns what the lookup then finds; on
    // failure the EXPECTs record it and an empty InstalledProduct is returned, so the calling test
    // goes on with empty paths.
    InstalledProduct install_quib() {
        const fs::path setup = pack("quib-setup.exe", {"--product", "quib", "--version", "1.0.0"});
        EXPECT_TRUE(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt));
        std::optional<InstalledProduct> installed =
            find_installation(system_machine(), catalog::Product::quib);
        EXPECT_TRUE(installed);
        return installed.value_or(InstalledProduct{});
    }
};

TEST_F(ProductStart, StartsInTheExecutablesFolderWithTheProductId) {
    const InstalledProduct quib = install_quib();
    ::setenv("KELMOR_LAUNCHER_PRODUCT", "inherited", 1);
    ASSERT_TRUE(start_product(system_machine(), catalog::Product::quib));
    ASSERT_TRUE(start_product(system_machine(),
                              catalog::Product::quib));  // a running product is started once more
    ::unsetenv("KELMOR_LAUNCHER_PRODUCT");

    // One report per start, two in all.
    const auto started = wait_for_reports(2);
    ASSERT_EQ(started.size(), 2u);
    for (const auto& [pid, report] : started) {
        EXPECT_EQ(report.at("product"), "quib");
        EXPECT_EQ(report.at("cwd"), quib.exe.parent_path().string());
        EXPECT_EQ(report.at("exe"), quib.exe.string());
        // Not the launcher's child, and nothing left for it to reap.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::string after_name = line.substr(line.rfind(')') + 2);
        EXPECT_NE(std::stoi(after_name.substr(2)), ::getpid());
    }
    // waitpid gives -1 with ECHILD only when the test has no children at all, so neither start
    // left a child of the test behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(is_product_running(system_machine(), catalog::Product::quib).value());
}

TEST_F(ProductStart, RefusesWhatIsNotInstalledOrCannotStart) {
    EXPECT_EQ(testing::message(start_product(system_machine(), catalog::Product::ossriventa)),
              windows::messages::NOT_INSTALLED);

    const InstalledProduct quib = install_quib();
    // Taking away the execute permission keeps both files, so the installation is still found but
    // its start fails.
    fs::permissions(quib.exe, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testing::message(start_product(system_machine(), catalog::Product::quib)),
              windows::messages::START_FAILED);

    // Without the uninstaller the lookup no longer finds an installation, so the result is
    // NOT_INSTALLED instead of START_FAILED.
    fs::remove(quib.uninstaller);  // both files make an installation
    EXPECT_EQ(testing::message(start_product(system_machine(), catalog::Product::quib)),
              windows::messages::NOT_INSTALLED);
}

class InstallerRun : public StandinWorld {
  protected:
    // The switches of the latest recorded installer or uninstaller run; "<no run>" makes a missing
    // run fail the comparison visibly.
    Args last_args() {
        const std::vector<nlohmann::json> all = runs();
        return all.empty() ? Args{"<no run>"} : all.back()["args"].get<Args>();
    }
};

TEST_F(InstallerRun, FirstInstallAndUpdatesOfTaviskPerUser) {
    const fs::path setup = pack("tavisk-1.exe", {"--product", "tavisk", "--version", "1.0.0"});
    ASSERT_TRUE(run_installer(system_machine(), catalog::Product::tavisk, setup, std::nullopt));
    // A first install with no previous installation gets no switches.
    EXPECT_EQ(last_args(), Args{});
    std::optional<InstalledProduct> first =
        find_installation(system_machine(), catalog::Product::tavisk);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->all_users);
    EXPECT_EQ(first->version.to_string(), "1.0.0");

    const fs::path update = pack("tavisk-2.exe", {"--product", "tavisk", "--version", "1.1.0"});
    // The path is copied because first is moved into the call below.
    const fs::path exe = first->exe;
    ASSERT_TRUE(
        run_installer(system_machine(), catalog::Product::tavisk, update, std::move(first)));
    // A per-user tavisk update gets /S, /currentuser and --updated.
    EXPECT_EQ(last_args(), (Args{"/S", "/currentuser", "--updated"}));
    const std::optional<InstalledProduct> updated =
        find_installation(system_machine(), catalog::Product::tavisk);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->version.to_string(), "1.1.0");
    // The update keeps the executable path of the first install.
    EXPECT_EQ(updated->exe, exe);
}

TEST_F(InstallerRun, UpdateOfTaviskPerMachine) {
    const fs::path setup =
        pack("tavisk-1.exe", {"--product", "tavisk", "--version", "1.0.0", "--per-machine"});
    ASSERT_TRUE(run_installer(system_machine(), catalog::Product::tavisk, setup, std::nullopt));
    std::optional<InstalledProduct> previous =
        find_installation(system_machine(), catalog::Product::tavisk);
    ASSERT_TRUE(previous);
    EXPECT_TRUE(previous->all_users);

    const fs::path update = pack("tavisk-2.exe", {"--product", "tavisk", "--version", "1.1.0"});
    EXPECT_TRUE(
        run_installer(system_machine(), catalog::Product::tavisk, update, std::move(previous)));
    // The switches follow the previous installation's all_users, although the update package
    // itself has no --per-machine.
    EXPECT_EQ(last_args(), (Args{"/S", "/allusers", "--updated"}));
}

TEST_F(InstallerRun, TaviskFolderConfirmation) {
    const std::string folder = (base_ / "Program Files" / "Kelmor Tavisk").string();
    // The tavisk keys under the Uninstall and Software paths, written by hand below.
    const std::string uninstall =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\3f1c9a2e-6b7d-5e04-8a19-"
        "c2d4e6f80b13";
    const std::string software = "Software\\3f1c9a2e-6b7d-5e04-8a19-c2d4e6f80b13";
    const fs::path machine_setup = pack("machine.exe", {"--product", "tavisk", "--version", "1.0.0",
                                                        "--per-machine", "--install-dir", folder});
    ASSERT_TRUE(
        run_installer(system_machine(), catalog::Product::tavisk, machine_setup, std::nullopt));
    const std::optional<InstalledProduct> per_machine =
        find_installation(system_machine(), catalog::Product::tavisk);
    ASSERT_TRUE(per_machine);
    ASSERT_TRUE(per_machine->all_users);

    // The update registers tavisk under the other hive, in the same folder: confirmed.
    ASSERT_EQ(reg({"add", "HKCU\\" + uninstall, "/v", "DisplayVersion", "/d", "1.1.0", "/f"}), 0u);
    ASSERT_EQ(reg({"add", "HKCU\\" + software, "/v", "InstallLocation", "/d", folder, "/f"}), 0u);
    const fs::path quiet = pack("quiet.exe", {"--product", "tavisk", "--version", "1.1.0",
                                              "--no-register", "--install-dir", folder});
    EXPECT_TRUE(run_installer(system_machine(), catalog::Product::tavisk, quiet, per_machine));
    // Removed again so the next step sees only the per-machine registration.
    ASSERT_EQ(reg({"delete", "HKCU\\" + uninstall, "/f"}), 0u);
    ASSERT_EQ(reg({"delete", "HKCU\\" + software, "/f"}), 0u);

    // The update moved it to another folder: refused.
    const fs::path moving = pack("moving.exe", {"--product", "tavisk", "--version", "1.2.0",
                                                "--install-dir", (base_ / "elsewhere").string()});
    // The moving update registers another folder and is refused; the recorded switches show it
    // still ran with the per-machine ones before the refusal.
    EXPECT_EQ(testing::message(
                  run_installer(system_machine(), catalog::Product::tavisk, moving, per_machine)),
              windows::messages::TAVISK_FOLDER_NOT_CONFIRMED);
    EXPECT_EQ(last_args(), (Args{"/S", "/allusers", "--updated"}));

    // The update left no installation at all: refused.
    ASSERT_EQ(reg({"delete", "HKLM\\" + software, "/f"}), 0u);
    EXPECT_EQ(testing::message(
                  run_installer(system_machine(), catalog::Product::tavisk, quiet, per_machine)),
              windows::messages::TAVISK_FOLDER_NOT_CONFIRMED);
}

TEST_F(InstallerRun, OtherProductsGetNoSwitchesAndNoConfirmation) {
    const fs::path setup = pack("quib.exe", {"--product", "quib", "--version", "1.0.0"});
    ASSERT_TRUE(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt));
    std::optional<InstalledProduct> previous =
        find_installation(system_machine(), catalog::Product::quib);
    ASSERT_TRUE(previous);
    const fs::path moving = pack("moving.exe", {"--product", "quib", "--version", "1.1.0",
                                                "--install-dir", (base_ / "elsewhere").string()});
    // The quib update moves to another folder, gets no switches, and install_task still succeeds.
    EXPECT_TRUE(
        install_task(system_machine(), {moving, std::move(previous), catalog::Product::quib}));
    EXPECT_EQ(last_args(), Args{});
}

TEST_F(InstallerRun, FailuresGiveTheirMessages) {
    // A file with the execute bits but no runnable content, a folder named like a program, and a
    // missing path are each expected to fail to open.
    const fs::path data_file = base_ / "not a program.exe";
    std::ofstream(data_file) << "MZ but not a program here";
    fs::permissions(data_file, fs::perms(0755));
    const fs::path folder = base_ / "folder.exe";
    fs::create_directories(folder);
    for (const fs::path& program : {base_ / "missing.exe", data_file, folder}) {
        EXPECT_EQ(testing::message(run_and_wait(system_machine(), program, {})),
                  windows::messages::INSTALLER_NOT_OPENED)
            << program;
    }

    struct Case {
        const char* what;
        fs::path installer;
    };
    // Exit codes 3010 and 1 both count as failures; neither run leaves an installation behind, as
    // the check after the loop shows.
    const std::vector<Case> failing = {
        {"restart requested",
         pack("3010.exe", {"--product", "quib", "--version", "1.0.0", "--exit-code", "3010"})},
        {"cancelled by the user",
         pack("1.exe", {"--product", "quib", "--version", "1.0.0", "--exit-code", "1"})},
    };
    for (const Case& c : failing) {
        EXPECT_EQ(testing::message(run_installer(system_machine(), catalog::Product::quib,
                                                 c.installer, std::nullopt)),
                  windows::messages::INSTALLER_FAILED)
            << c.what;
    }
    EXPECT_FALSE(find_installation(system_machine(), catalog::Product::quib));
    // A program ended by a signal also gives INSTALLER_FAILED.
    EXPECT_EQ(
        testing::message(run_and_wait(system_machine(), "/bin/sh", Args{"-c", "kill -TERM $$"})),
        windows::messages::INSTALLER_FAILED);
}

TEST_F(InstallerRun, ProgramPathWithBlanksRunsThatProgram) {
    // A program named like the path's first word must not be run in its place.
    const fs::path decoy = base_ / "Program";
    // A script named Program in base_ leaves a marker file when run; a command line split at the
    // blank in "Program Files/Kelmor Setup.exe" would run it in place of the setup.
    std::ofstream(decoy) << "#!/bin/sh\ntouch '" << (base_ / "decoy-ran").string() << "'\n";
    fs::permissions(decoy, fs::perms(0755));
    fs::create_directories(base_ / "Program Files");
    const fs::path setup =
        pack("Program Files/Kelmor Setup.exe", {"--product", "quib", "--version", "1.0.0"});
    EXPECT_TRUE(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt));
    EXPECT_FALSE(fs::exists(base_ / "decoy-ran"));
    EXPECT_TRUE(find_installation(system_machine(), catalog::Product::quib));
}

TEST_F(InstallerRun, UninstallersGetTheirSwitches) {
    struct Case {
        catalog::Product product;
        std::vector<std::string> pack_options;
        Args expected;
    };
    const std::vector<Case> cases = {
        {catalog::Product::quib, {}, {"/S"}},
        {catalog::Product::ossriventa, {}, {"/S"}},
        {catalog::Product::tavisk, {}, {"/S", "/currentuser", "--updated"}},
        {catalog::Product::tavisk, {"--per-machine"}, {"/S", "/allusers", "--updated"}},
    };
    for (const Case& c : cases) {
        const std::string id(catalog::product_table(c.product).id);
        Args options = {"--product", id, "--version", "1.0.0"};
        // The per-case package options are appended after the shared product and version options.
        options.insert(options.end(), c.pack_options.begin(), c.pack_options.end());
        ASSERT_TRUE(
            run_installer(system_machine(), c.product, pack(id + ".exe", options), std::nullopt));
        std::optional<InstalledProduct> installed = find_installation(system_machine(), c.product);
        ASSERT_TRUE(installed) << id;

        // Each uninstall must leave the product gone, so a later tavisk case starts with nothing
        // installed.
        EXPECT_TRUE(uninstall_task(system_machine(), {std::move(*installed), c.product})) << id;
        EXPECT_EQ(last_args(), c.expected) << id;
        EXPECT_FALSE(find_installation(system_machine(), c.product)) << id;
    }
}

TEST_F(InstallerRun, FailingUninstallerGivesTheInstallerMessage) {
    // The packed uninstaller exits with code 2.
    const fs::path setup =
        pack("quib.exe", {"--product", "quib", "--version", "1.0.0", "--uninstall-exit-code", "2"});
    ASSERT_TRUE(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt));
    std::optional<InstalledProduct> installed =
        find_installation(system_machine(), catalog::Product::quib);
    ASSERT_TRUE(installed);
    EXPECT_EQ(testing::message(uninstall_task(system_machine(),
                                              {std::move(*installed), catalog::Product::quib})),
              windows::messages::INSTALLER_FAILED);
    // The failed uninstall leaves the installation in place.
    EXPECT_TRUE(find_installation(system_machine(), catalog::Product::quib));
}

// Every child gets the standard streams and nothing else of the launcher, which holds descriptors
// open without close-on-exec as libcurl does: here an established TCP connection on 127.0.0.1 (both
// ends and the listening socket) and a plain file.
class ChildDescriptors : public StandinWorld {
  protected:
    void SetUp() override {
        StandinWorld::SetUp();
        // A loopback listener on a port the system picks (port 0 in the zeroed address), read back
        // with getsockname, a client connected to it and the accepted server end, plus a plain
        // file: four descriptors opened without close-on-exec.
        const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 1), 0);
        ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int server = ::accept(listening, nullptr, nullptr);
        const int file = ::open((base_ / "held.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        held_ = {listening, client, server, file};
        // Each must lie above the standard streams and lack FD_CLOEXEC, so a child that sees only
        // 0,1,2 shows that the launcher kept them from it.
        for (int descriptor : held_) {
            ASSERT_GE(descriptor, 3);
            ASSERT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
        }
    }

    void TearDown() override {
        // The held descriptors are closed before the base fixture's teardown.
        for (int descriptor : held_) {
            ::close(descriptor);
        }
        StandinWorld::TearDown();
    }

    // The descriptors of the installer and uninstaller runs so far.
    std::vector<std::string> run_descriptors() const {
        std::vector<std::string> found;
        for (const nlohmann::json& run : runs()) {
            // One "role fds" entry per recorded run, e.g. "installer 0,1,2".
            found.push_back(run["role"].get<std::string>() + " " + run["fds"].get<std::string>());
        }
        return found;
    }

    std::vector<int> held_;
};

TEST_F(ChildDescriptors, ProductsInstallersAndUninstallersGetOnlyTheStandardStreams) {
    const fs::path setup = pack("quib-setup.exe", {"--product", "quib", "--version", "1.0.0"});
    ASSERT_TRUE(run_installer(system_machine(), catalog::Product::quib, setup, std::nullopt));
    ASSERT_TRUE(start_product(system_machine(), catalog::Product::quib));
    const auto started = wait_for_reports(1);
    ASSERT_EQ(started.size(), 1u);
    // The started product lists only descriptors 0, 1 and 2.
    EXPECT_EQ(started.begin()->second.at("fds"), "0,1,2");

    std::optional<InstalledProduct> installed =
        find_installation(system_machine(), catalog::Product::quib);
    ASSERT_TRUE(installed);
    ASSERT_TRUE(uninstall_task(system_machine(), {std::move(*installed), catalog::Product::quib}));
    EXPECT_EQ(run_descriptors(),
              (std::vector<std::string>{"installer 0,1,2", "uninstaller 0,1,2"}));
}

// The self-updater's installer start ends its process, so it runs in a child of the test.
TEST_F(ChildDescriptors, TheUpdatersInstallerGetsOnlyTheStandardStreams) {
    const fs::path setup = pack("launcher-setup.exe", {"--product", "quib", "--version", "1.0.0"});
    const framework::updater::InstallerCommand command{setup.string(), {"/P"}, "/P"};
    const pid_t launcher = ::fork();
    // start_installer_and_exit is expected to end the child itself; _exit(1) runs only if it
    // returns, and the exit status check then fails.
    if (launcher == 0) {
        framework::updater::start_installer_and_exit(machine::system_machine(), command);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The installer registers the product last; then its run is complete.
    for (int i = 0; i < 1000 && !find_installation(system_machine(), catalog::Product::quib); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(run_descriptors(), std::vector<std::string>{"installer 0,1,2"});
}

}  // namespace
}  // namespace kelmor::windows
