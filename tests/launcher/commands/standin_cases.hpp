#pragma once
// The command cases that also run on the stand-in machine (command_standin_tests) carry a mark
// beside their definition. The mark names the case's own GoogleTest class, so a case renamed
// without its mark no longer compiles: it cannot drop out of the stand-in run unnoticed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelmor::testing {

// Records that <suite>.<name> runs on the stand-in machine: every instantiation and parameter of
// it, or with `parameter` only the cases of that parameter's name. True, for a constant to hold.
bool mark_standin_case(std::string_view suite, std::string_view name,
                       std::string_view parameter = {});

struct StandinCases {
    // The full names of the registered cases that carry a mark.
    std::vector<std::string> cases;
    // The marks that no registered case answers (a parameter renamed, an instantiation removed).
    std::vector<std::string> marks_without_case;
};
StandinCases standin_cases();

}  // namespace kelmor::testing

// KELMOR_ALSO_ON_STANDIN_MACHINE(Suite, Name [, "parameter"]), after TEST, TEST_F or TEST_P.
#define KELMOR_ALSO_ON_STANDIN_MACHINE(suite, name, ...)                     \
    [[maybe_unused]] static const bool suite##_##name##_on_standin_machine = \
        (static_cast<void>(sizeof(GTEST_TEST_CLASS_NAME_(suite, name))),     \
         ::kelmor::testing::mark_standin_case(#suite, #name __VA_OPT__(, ) __VA_ARGS__))
