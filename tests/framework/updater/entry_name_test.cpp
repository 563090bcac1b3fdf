/*
 * Checks is_safe_entry_name against every shared entry-name case, applying Windows' verdicts on
 * each platform and printing the quoted name on a mismatch.
 */
#include <gtest/gtest.h>

#include "entry_name_cases.hpp"
#include "framework/updater/entry_name.hpp"

namespace kelmor::framework::updater {
namespace {

TEST(ZipEntryNames, WindowsRulesOnEveryPlatform) {
    for (const auto& [name, safe] : testing::entry_name_cases) {
        EXPECT_EQ(is_safe_entry_name(name), safe) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kelmor::framework::updater
