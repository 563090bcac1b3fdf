/*
 * Matches the marks recorded by mark_standin_case against the cases GoogleTest has registered.
 * Marks collect in a vector while static initialisers run. standin_cases is called after
 * InitGoogleTest. It walks every suite and case, keeps the full names of the cases some mark
 * answers, and lists the marks that no case answered.
 */
#include "standin_cases.hpp"

#include <string>
#include <vector>

namespace kelmor::testing {
namespace {

struct Mark {
    std::string suite;
    std::string name;
    std::string parameter;
};

// A function-local static, so a mark made from another file's static initialiser finds the vector
// already built, whatever order the files are initialised in.
std::vector<Mark>& marks() {
    static std::vector<Mark> all;
    return all;
}

// "Instantiation/Suite" -> "Suite", "Name/parameter" -> "Name" (and the other way round for the
// parameter): the parts of a parameterised case's names around its own.
std::string_view after_slash(std::string_view text) {
    // Cuts at the last slash: "Products/UninstallSwitches" gives "UninstallSwitches". Text without
    // a slash comes back whole.
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}
std::string_view before_slash(std::string_view text) {
    return text.substr(0, text.find('/'));
}

}  // namespace

bool mark_standin_case(std::string_view suite, std::string_view name, std::string_view parameter) {
    marks().push_back({std::string(suite), std::string(name), std::string(parameter)});
    return true;
}

StandinCases standin_cases() {
    StandinCases found;
    std::vector<bool> answered(marks().size(), false);
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int suite_index = 0; suite_index < unit.total_test_suite_count(); ++suite_index) {
        const auto& cases = *unit.GetTestSuite(suite_index);
        for (int index = 0; index < cases.total_test_count(); ++index) {
            const auto& info = *cases.GetTestInfo(index);
            const std::string_view suite = after_slash(info.test_suite_name());
            const std::string_view full_name = info.name();
            const std::string_view name = before_slash(full_name);
            // The name is shortened only when it has a slash, as "TestName/tavisk_per_machine"
            // does, so a length change means the case is parameterised.
            const bool parameterised = name.size() != full_name.size();
            bool marked = false;
            for (std::size_t mark = 0; mark < marks().size(); ++mark) {
                const Mark& candidate = marks()[mark];
                // A mark without a parameter answers every case of its suite and name. A mark with
                // a parameter answers only parameterised cases whose last part equals it. There is
                // no break, so several marks may answer one case; each is noted as answered, and
                // the case is still added once.
                if (candidate.suite == suite && candidate.name == name &&
                    (candidate.parameter.empty() ||
                     (parameterised && after_slash(full_name) == candidate.parameter))) {
                    answered[mark] = marked = true;
                }
            }
            if (marked) {
                found.cases.push_back(std::string(info.test_suite_name()) + "." + info.name());
            }
        }
    }
    // Unanswered marks are named as Suite.Name, or as Suite.Name/parameter when they carry a
    // parameter.
    for (std::size_t mark = 0; mark < marks().size(); ++mark) {
        if (!answered[mark]) {
            const Mark& lost = marks()[mark];
            found.marks_without_case.push_back(
                lost.suite + "." + lost.name +
                (lost.parameter.empty() ? "" : "/" + lost.parameter));
        }
    }
    return found;
}

}  // namespace kelmor::testing
