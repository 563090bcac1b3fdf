// The machine in memory behaves as the command tests rely on: the registry's views and case rules,
// keys that vanish under an open handle, programs and their exit codes, and a clock that moves only
// when a task sleeps.
#include "memory_machine.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "windows/installation.hpp"

namespace kelmor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using machine::Hive;
using machine::RegistryView;

// Opens the key in the requested view and reads one value as text; it yields nullopt when the key
// is missing, the value is missing, or registry_value_text gives no text, so callers can compare
// with a string or just test has_value.
std::optional<std::string> read_text(MemoryMachine& machine, Hive hive, std::string_view subkey,
                                     RegistryView view, std::string_view name) {
    const auto key = machine.open_key(hive, subkey, view);
    const auto value = key ? key->read(name) : std::nullopt;
    return value ? machine::registry_value_text(*value) : std::nullopt;
}

class Memory : public ::testing::Test {
  protected:
    // Each test gets its own member machine rooted at the system temp folder, so registry entries,
    // programs and files written by one test are not seen by another.
    MemoryMachine machine{fs::temp_directory_path()};
};

// One write-then-read pair: the hive, the view the value is written in, the view it is read back
// in, and whether the read is expected to find it.
struct ViewCase {
    Hive hive;
    RegistryView written;
    RegistryView read;
    bool seen;
};

TEST_F(Memory, RegistryViewsAreSharedOrSeparateAsOnSixtyFourBitWindows) {
    // Under current_user a value written in either view is expected in the other; under
    // local_machine the two views are expected apart, while a read in the written view still finds
    // the value.
    const ViewCase cases[] = {
        {Hive::current_user, RegistryView::bits32, RegistryView::bits64, true},
        {Hive::current_user, RegistryView::bits64, RegistryView::bits32, true},
        {Hive::local_machine, RegistryView::bits32, RegistryView::bits64, false},
        {Hive::local_machine, RegistryView::bits64, RegistryView::bits32, false},
        {Hive::local_machine, RegistryView::bits32, RegistryView::bits32, true},
    };
    for (const ViewCase& c : cases) {
        // A fresh machine for each case, so a value left by an earlier case cannot make a later
        // read succeed.
        MemoryMachine fresh{fs::temp_directory_path()};
        fresh.set_string(c.hive, "Software\\Kelmor", c.written, "Name", "x");
        // The streamed enum numbers name the failing case in the test output.
        EXPECT_EQ(read_text(fresh, c.hive, "Software\\Kelmor", c.read, "Name").has_value(), c.seen)
            << static_cast<int>(c.hive) << " " << static_cast<int>(c.written) << " "
            << static_cast<int>(c.read);
    }
    // A 32-bit local_machine write is expected to show in the 64-bit view below
    // Software\WOW6432Node.
    machine.set_string(Hive::local_machine, "Software\\Kelmor", RegistryView::bits32, "Name", "x");
    EXPECT_EQ(read_text(machine, Hive::local_machine, "Software\\WOW6432Node\\Kelmor",
                        RegistryView::bits64, "Name"),
              "x");
}

TEST_F(Memory, KeysAndValueNamesMatchWithoutRegardToAsciiCaseAndParentsExist) {
    machine.set_string(Hive::current_user, "Software\\Kelmor\\Quib", RegistryView::bits64,
                       "DisplayVersion", "1.0.0");
    // Both the key path and the value name differ from the written ones only in ASCII case.
    EXPECT_EQ(read_text(machine, Hive::current_user, "SOFTWARE\\kelmor\\quib", RegistryView::bits64,
                        "displayversion"),
              "1.0.0");
    // Writing Software\Kelmor\Quib is expected to create its parent Software\Kelmor as well, but
    // only in the hive written to.
    EXPECT_TRUE(machine.open_key(Hive::current_user, "Software\\Kelmor", RegistryView::bits64));
    EXPECT_FALSE(machine.open_key(Hive::local_machine, "Software\\Kelmor", RegistryView::bits64));
}

TEST_F(Memory, AnOpenKeyReadsNothingOnceItsKeyIsDeletedAndSeesLaterValues) {
    machine.set_string(Hive::current_user, "Software\\A\\B", RegistryView::bits64, "V", "1");
    // This handle stays open across the later write and the delete, so the test sees how it
    // follows the key's changes.
    const auto key = machine.open_key(Hive::current_user, "Software\\A\\B", RegistryView::bits64);
    ASSERT_TRUE(key);
    machine.set_string(Hive::current_user, "Software\\A\\B", RegistryView::bits64, "W", "2");
    // A value written after the handle was opened is visible through it.
    EXPECT_TRUE(key->read("W"));
    // Deleting the parent Software\A takes B with it: the open handle then reads nothing and B no
    // longer opens, while Software above the deleted key stays.
    machine.delete_key(Hive::current_user, "Software\\A", RegistryView::bits64);
    EXPECT_FALSE(key->read("V"));
    EXPECT_FALSE(machine.open_key(Hive::current_user, "Software\\A\\B", RegistryView::bits64));
    EXPECT_TRUE(machine.open_key(Hive::current_user, "Software", RegistryView::bits64));
}

TEST_F(Memory, ProgramsRunWithTheirArgumentsAndUnknownOnesCannotBeStarted) {
    std::vector<std::string> seen;
    // The registered program records its arguments and returns 3, which run_process is expected to
    // pass back unchanged.
    machine.set_program("/p/setup.exe", [&](std::span<const std::string> args) {
        seen.assign(args.begin(), args.end());
        return 3u;
    });
    // "a b" checks that an argument holding a blank arrives as a single argument.
    const std::vector<std::string> args{"/S", "a b"};
    EXPECT_EQ(machine.run_process("/p/setup.exe", args), 3u);
    EXPECT_EQ(seen, args);
    // An unregistered path gives nullopt instead of an exit code, and so does a removed program.
    EXPECT_EQ(machine.run_process("/p/other.exe", args), std::nullopt);
    machine.remove_program("/p/setup.exe");
    EXPECT_EQ(machine.run_process("/p/setup.exe", args), std::nullopt);
}

TEST_F(Memory, OnlyExistingFilesStartAndStartedProductsRunUnderTheirFileName) {
    // Starting fails while no file exists at that path.
    EXPECT_FALSE(machine.start_detached("/p/Quib.exe", "/p", "V", "quib"));
    machine.add_file("/p/Quib.exe");
    EXPECT_EQ(machine.canonical_plain_file("/p/Quib.exe"), fs::path("/p/Quib.exe"));
    // The name asked for differs from the file name Quib.exe in ASCII case, so the process check
    // is expected to fold case.
    EXPECT_EQ(machine.any_process_named("quib.exe"), false);
    EXPECT_TRUE(machine.start_detached("/p/Quib.exe", "/p", "V", "quib"));
    EXPECT_EQ(machine.any_process_named("quib.exe"), true);
    ASSERT_EQ(machine.started().size(), 1u);
    // The started record keeps the last argument passed to start_detached as its value.
    EXPECT_EQ(machine.started()[0].value, "quib");
    // Removing the folder also removes the file inside it.
    machine.remove_files("/p");
    EXPECT_FALSE(machine.canonical_plain_file("/p/Quib.exe"));
}

TEST_F(Memory, TheClockMovesOnlyBySleepsAndAppliesChangesWhenTheyFallDue) {
    asio::io_context context;
    // The machine's own clock, not the system's; below it advances only through sleep_for.
    const auto begun = machine.now();
    int applied = 0;
    // Due 250 ms ahead, so held until the sleeps carry the clock that far.
    machine.at(begun + 250ms, [&] { ++applied; });
    // A change due at the current time runs inside at itself, which is why applied is already 10
    // on the next line.
    machine.at(begun, [&] { applied += 10; });  // due already: at once
    EXPECT_EQ(applied, 10);
    // Runs the machine's sleep_for coroutine to completion on the local context; restart is needed
    // because run has already returned once and left the context stopped.
    auto sleep = [&](std::chrono::milliseconds duration) {
        auto done = asio::co_spawn(context, machine.sleep_for(duration), asio::use_future);
        context.restart();
        context.run();
        done.get();
    };
    // Trace: 200 ms puts the clock at begun+200, short of 250, so applied stays 10; another 100 ms
    // reaches 300, past 250, so the held change runs once and applied becomes 11.
    sleep(200ms);
    EXPECT_EQ(applied, 10);
    sleep(100ms);
    EXPECT_EQ(applied, 11);
    EXPECT_EQ(machine.now() - begun, 300ms);
}

TEST_F(Memory, TheLookupFindsAnInstallationWrittenIntoIt) {
    machine.set_string(Hive::current_user,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelmorQUIB",
                       RegistryView::bits64, "DisplayVersion", "2.0.0");
    machine.set_string(Hive::current_user,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelmorQUIB",
                       RegistryView::bits64, "InstallLocation", "\"/q\"");
    const catalog::ProductRow& row = catalog::product_table(catalog::Product::quib);
    // The registry entries alone are not enough: without the executable and uninstaller files on
    // disk the lookup is expected to find nothing.
    EXPECT_FALSE(windows::find_installation(machine, catalog::Product::quib));
    machine.add_file(fs::path("/q") / row.executable);
    machine.add_file(fs::path("/q") / row.uninstaller);
    const auto found = windows::find_installation(machine, catalog::Product::quib);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version.to_string(), "2.0.0");
    // InstallLocation was written with quotes around /q, and the path is compared without them, so
    // the lookup is expected to strip the quotes.
    EXPECT_EQ(found->exe, fs::path("/q") / row.executable);
}

}  // namespace
}  // namespace kelmor::testing
