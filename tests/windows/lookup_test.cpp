// Runs the installation lookup cases of lookup_cases.txt against this platform's registry back end;
// the registry entries are written by the platform's reg tool (kelmor-reg on Linux, reg.exe under
// Wine).
#include <gtest/gtest.h>

#include "lookup_table.hpp"
#include "machine/file_system.hpp"
#include "machine/path_rules.hpp"
#include "windows/installation.hpp"

namespace kelmor::windows {
namespace {

// The machine's registry, processes and path rules, beside the product integration.
using namespace kelmor::machine;

namespace fs = std::filesystem;

TEST(InstallationLookup, CaseTable) {
    const testing::LookupTable table = testing::read_lookup_table(KELMOR_LOOKUP_CASES);
    ASSERT_TRUE(table.error.empty()) << table.error;
    ASSERT_FALSE(table.cases.empty());
    const std::optional<fs::path> base = create_temp_folder("kelmor-lookup-");
    ASSERT_TRUE(base);
#ifndef _WIN32
    ::setenv("KELMOR_REGISTRY_ROOT", (*base / "registry").c_str(), 1);
#endif
    int index = 0;
    for (const testing::LookupCase& c : table.cases) {
        SCOPED_TRACE("case: " + c.name);
        if (!testing::runs_here(c)) {
            std::cout << "[ SKIPPED  ] " << c.name << " (" << c.only << " only)\n";
            continue;
        }
        const fs::path root = *base / ("case" + std::to_string(++index));
        fs::create_directories(root);
        testing::set_case_root_variable(root);
        ASSERT_TRUE(testing::create_files(c, root));
        ASSERT_TRUE(testing::write_registry(c, root));

        const std::optional<InstalledProduct> found =
            find_installation(system_machine(), c.product);

        if (!c.expected) {
            EXPECT_FALSE(found) << "found " << utf8_from_path(found->exe);
        } else if (found) {
            EXPECT_EQ(found->exe, testing::expected_path(root, c.expected->exe));
            EXPECT_EQ(found->uninstaller, testing::expected_path(root, c.expected->uninstaller));
            EXPECT_EQ(found->version.to_string(), c.expected->version);
            EXPECT_EQ(found->all_users, c.expected->all_users);
        } else {
            ADD_FAILURE() << "not found";
        }
        testing::clear_registry(c);
    }
    std::error_code ignored;
    fs::remove_all(*base, ignored);
}

}  // namespace
}  // namespace kelmor::windows
