// The stand-in machine's program runs the marked cases alone (standin_cases.hpp), also when CTest
// lists them: the filter it is given (by CTest, or none) is narrowed to the marked cases among
// those it picks.
#include <gtest/gtest.h>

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
    const std::string given = GTEST_FLAG_GET(filter);
    std::string marked;
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int suite = 0; suite < unit.total_test_suite_count(); ++suite) {
        const auto& cases = *unit.GetTestSuite(suite);
        for (int index = 0; index < cases.total_test_count(); ++index) {
            const auto& info = *cases.GetTestInfo(index);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            if (kelmor::testing::is_standin_case(info) && matches_filter(given, name)) {
                marked += (marked.empty() ? "" : ":") + name;
            }
        }
    }
    // No marked case among those asked for: none runs ("-*" leaves nothing).
    GTEST_FLAG_SET(filter, marked.empty() ? "-*" : marked);
    return RUN_ALL_TESTS();
}
