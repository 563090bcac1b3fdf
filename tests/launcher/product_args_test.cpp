/*
 * Checks product_from_args against a table of argument lists. A product is chosen only when an
 * exact, case-sensitive "--product" is directly followed by an exact product id. The first
 * "--product" decides: a missing or unknown value after it yields none, even when a valid option
 * follows. Index 0 is not skipped as a program name, so a list starting with "--product" still
 * selects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/product_args.hpp"

namespace kelmor::launcher {
namespace {

TEST(ProductFromArgs, OnlyTheFirstProductOptionDecides) {
    struct Case {
        std::vector<std::string> args;
        std::optional<catalog::Product> expected;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"launcher.exe"}, std::nullopt},
        {{"launcher.exe", "--product", "quib"}, catalog::Product::quib},
        {{"launcher.exe", "--product", "tavisk"}, catalog::Product::tavisk},
        {{"launcher.exe", "x", "--product", "ossriventa", "y"}, catalog::Product::ossriventa},
        {{"launcher.exe", "--product", "Quib"}, std::nullopt},
        {{"launcher.exe", "--product", " quib"}, std::nullopt},
        {{"launcher.exe", "--product"}, std::nullopt},
        {{"launcher.exe", "--product=quib"}, std::nullopt},
        {{"launcher.exe", "--Product", "quib"}, std::nullopt},
        {{"launcher.exe", "-product", "quib"}, std::nullopt},
        {{"launcher.exe", "--product", "word", "--product", "quib"}, std::nullopt},
        {{"launcher.exe", "--product", "--product", "quib"}, std::nullopt},
        {{"launcher.exe", "quib", "--product"}, std::nullopt},
        {{"launcher.exe", "--product", "quib", "--product", "tavisk"}, catalog::Product::quib},
        {{"--product", "quib"}, catalog::Product::quib},
    };
    // Each argument is shown in brackets so that whitespace such as " quib" is visible in a
    // failure.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(product_from_args(c.args), c.expected);
    }
}

}  // namespace
}  // namespace kelmor::launcher
