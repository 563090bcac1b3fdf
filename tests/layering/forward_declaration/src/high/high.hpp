#pragma once
// The higher module may use the lower one, but through its header: a forward declaration into the
// lower module's namespace hides the dependency, and the check must refuse it.

namespace kelmor::low {
struct Thing;
}

namespace kelmor {
namespace low {
enum class Kind : int;
}
}  // namespace kelmor

namespace kelmor::high {

// Not declarations into kelmor::low: a friend, a text and a comment.
class Decoy {
    friend class Helper;
};
inline constexpr const char* TEXT = R"(namespace kelmor::low { class InText; })";
// namespace kelmor::low { class InComment; }

int value_of(const low::Thing& thing);

}  // namespace kelmor::high
