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

std::vector<Mark>& marks() {
    static std::vector<Mark> all;
    return all;
}

// "Instantiation/Suite" -> "Suite", "Name/parameter" -> "Name" (and the other way round for the
// parameter): the parts of a parameterised case's names around its own.
std::string_view after_slash(std::string_view text) {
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

bool is_standin_case(const ::testing::TestInfo& info) {
    const std::string_view suite = after_slash(info.test_suite_name());
    const std::string_view full_name = info.name();
    const std::string_view name = before_slash(full_name);
    const bool parameterised = name.size() != full_name.size();
    for (const Mark& mark : marks()) {
        if (mark.suite == suite && mark.name == name &&
            (mark.parameter.empty() ||
             (parameterised && after_slash(full_name) == mark.parameter))) {
            return true;
        }
    }
    return false;
}

}  // namespace kelmor::testing
