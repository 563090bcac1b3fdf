// The stand-in machine's program runs the marked cases alone (standin_cases.hpp), also when CTest
// lists them: the filter it is given (by CTest, or none) is narrowed to the marked cases among
// those it picks.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <string_view>

#include "standin_cases.hpp"

namespace {

// GoogleTest's name patterns: '*' any text, '?' one character.
bool matches_pattern(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches_pattern(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && (pattern.front() == '?' || pattern.front() == text.front()) &&
           matches_pattern(pattern.substr(1), text.substr(1));
}

bool matches_any(std::string_view patterns, std::string_view text) {
    while (true) {
        const auto colon = patterns.find(':');
        if (matches_pattern(patterns.substr(0, colon), text)) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        patterns.remove_prefix(colon + 1);
    }
}

// GoogleTest's filter: positive patterns, then after '-' the negative ones.
bool matches_filter(std::string_view filter, std::string_view name) {
    const auto dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    const bool picked = positive.empty() ? true : matches_any(positive, name);
    return picked &&
           (dash == std::string_view::npos || !matches_any(filter.substr(dash + 1), name));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto marked = kelmor::testing::standin_cases();
    // A mark that no case answers would leave its case out of this run unnoticed: listing the cases
    // (CTest at the build) fails as well as running them.
    for (const std::string& lost : marked.marks_without_case) {
        std::cerr << "KELMOR_ALSO_ON_STANDIN_MACHINE(" << lost << ") marks no case\n";
    }
    if (!marked.marks_without_case.empty()) {
        return 1;
    }
    const std::string given = GTEST_FLAG_GET(filter);
    std::string selected;
    for (const std::string& name : marked.cases) {
        if (matches_filter(given, name)) {
            selected += (selected.empty() ? "" : ":") + name;
        }
    }
    // No marked case among those asked for: none runs ("-*" leaves nothing).
    GTEST_FLAG_SET(filter, selected.empty() ? "-*" : selected);
    return RUN_ALL_TESTS();
}
