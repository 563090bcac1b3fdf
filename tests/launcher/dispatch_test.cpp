/*
 * Tests dispatch_command, which takes a framework call only when its name is exactly one of the
 * launcher's commands and then answers it on the call's responder, working on a Launcher state
 * over a MemoryMachine. A name it does not take, including launcher_update with no body
 * registered, comes back as false with the call's name and responder left as they were. Arguments
 * that cannot be read are refused with a message naming the argument and the command before any
 * body runs. The long actions share the state's busy_lock and answer busy while it is held, and
 * library hands the state's selection over in its first answer only.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "fakes.hpp"
#include "launcher/dispatch.hpp"
#include "launcher/state.hpp"
#include "memory_machine.hpp"
#include "self_update/launcher_update.hpp"

namespace kelmor::launcher {
namespace {

using test::Answer;
using test::RecordingResponder;

// members are built in order (machine, app, then state), so state, which is given machine, is
// destroyed first.
class Dispatch : public ::testing::Test {
  protected:
    // Calls the command and waits for its answer.
    Answer call(std::string name, std::string args) { return call_on(state, name, args); }
    // When dispatch does not take the call, or no answer arrives, the test fails; a default Answer
    // is then returned so that the caller's own checks still have something to compare.
    Answer call_on(Launcher& target, std::string name, std::string args) {
        auto responder = std::make_shared<RecordingResponder>();
        auto call = test::make_call(std::move(name), std::move(args), responder);
        EXPECT_TRUE(dispatch_command(call, target, app));
        auto answer = responder->wait();
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer.value_or(Answer{});
    }

    // Without this body, a launcher_update call stays with the framework (see the test below), so
    // the launcher_update refusal cases would get no answer at all.
    void SetUp() override { state.launcher_update = self_update::launcher_update_command; }

    // No product is installed or runs on it; no command here reaches the update server.
    testing::MemoryMachine machine{std::filesystem::temp_directory_path()};
    test::TestApp app;  // its runtime outlives the state's waiters
    // No selection: the library test builds its own Launcher with quib selected.
    Launcher state{nullptr, std::nullopt, machine, ""};
};

// The busy answer as its JSON text, a quoted string; the whole text is compared.
const std::string busy_json = "\"Eine andere Aktion läuft.\"";

// The match is exact and case-sensitive: near misses, a trailing space, the hyphenated name and
// the empty name are all declined, and nothing is answered.
TEST_F(Dispatch, OtherNamesAreNotTakenAndTheCallStaysWithTheFramework) {
    for (std::string_view name : {"Library", "launcher-update", "LIBRARY", "librar", "libraryy", "",
                                  "framework:event|listen", "Start", "start ", "uninstal"}) {
        SCOPED_TRACE(name);
        auto responder = std::make_shared<RecordingResponder>();
        auto call = test::make_call(std::string(name), "{}", responder);
        EXPECT_FALSE(dispatch_command(call, state, app));
        EXPECT_EQ(call.name, name);
        EXPECT_EQ(call.responder, responder);
        EXPECT_EQ(responder->answers(), 0);
    }
}

// The same name that is taken once SetUp registers its body is declined here.
TEST_F(Dispatch, LauncherUpdateWithoutARegisteredBodyStaysWithTheFramework) {
    Launcher unregistered{nullptr, std::nullopt, machine, ""};
    auto responder = std::make_shared<RecordingResponder>();
    auto call = test::make_call("launcher_update", R"({"install":false})", responder);
    EXPECT_FALSE(dispatch_command(call, unregistered, app));
    EXPECT_EQ(call.name, "launcher_update");
    EXPECT_EQ(call.responder, responder);
    EXPECT_EQ(responder->answers(), 0);
}

// A null argument document reads like an object that lacks the key, an unknown variant is
// case-sensitive (Quib), and a plural key does not stand in for product.
TEST_F(Dispatch, ArgumentsThatCannotBeReadAreRefusedBeforeTheBody) {
    struct Case {
        std::string_view name, args, error;
    };
    const std::array<Case, 10> cases{{
        {"library", "{}",
         "invalid args `refresh` for command `library`: command library missing required key "
         "refresh"},
        {"library", R"({"refresh":"true"})",
         "invalid args `refresh` for command `library`: invalid type: string \"true\", expected "
         "a boolean"},
        {"library", R"({"refresh":1})",
         "invalid args `refresh` for command `library`: invalid type: integer `1`, expected a "
         "boolean"},
        {"library", R"({"refresh":null})",
         "invalid args `refresh` for command `library`: invalid type: null, expected a boolean"},
        {"install", R"({"products":"quib"})",
         "invalid args `product` for command `install`: command install missing required key "
         "product"},
        {"install", "null",
         "invalid args `product` for command `install`: command install missing required key "
         "product"},
        {"uninstall", R"({"product":"Quib"})",
         "invalid args `product` for command `uninstall`: unknown variant `Quib`, expected one "
         "of `tavisk`, `quib`, `ossriventa`"},
        {"start", R"({"product":7})",
         "invalid args `product` for command `start`: invalid type: number, expected a product "
         "id string or an object with a single member"},
        {"launcher_update", "{}",
         "invalid args `install` for command `launcher_update`: command launcher_update missing "
         "required key install"},
        {"launcher_update", R"({"install":"false"})",
         "invalid args `install` for command `launcher_update`: invalid type: string \"false\", "
         "expected a boolean"},
    }};
    // The busy lock is held throughout: a refused call must not reach the body's busy check.
    auto busy = state.busy_lock.try_lock();
    // Had any of these calls reached its body, it would answer busy_json instead of the argument
    // error.
    ASSERT_TRUE(busy.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
        const Answer answer = call(std::string(c.name), std::string(c.args));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(
            answer.json, "\"" + [&] {
                std::string escaped;
                for (char ch : c.error) {
                    if (ch == '"')
                        escaped += '\\';
                    escaped += ch;
                }
                return escaped;
            }() + "\"");
    }
}

TEST_F(Dispatch, LongActionsAreRefusedWhileOneRunsAndLeaveTheLockAsItWas) {
    auto busy = state.busy_lock.try_lock();
    ASSERT_TRUE(busy.has_value());
    // start with an extra member still reads, so the refusal is the busy one and not an argument
    // error.
    for (auto [name, args] : std::array<std::pair<std::string, std::string>, 4>{
             {{"install", R"({"product":"quib"})"},
              {"uninstall", R"({"product":"tavisk"})"},
              {"start", R"({"product":"ossriventa","extra":1})"},
              {"launcher_update", R"({"install":true})"}}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, args), (Answer{false, busy_json}));
        EXPECT_FALSE(state.busy_lock.try_lock().has_value());  // still the test's
    }
    // The library answers beside a long action.
    EXPECT_TRUE(call("library", R"({"refresh":false})").resolved);
    // After the test releases its guard, a new try_lock succeeds, which shows that no refused
    // action kept or took the lock.
    busy->release();
    EXPECT_TRUE(state.busy_lock.try_lock().has_value());
}

// The start body takes the lock itself and must give it back on failure as well.
TEST_F(Dispatch, AFailedLongActionLeavesTheLockFree) {
    // No product is installed here, so starting one fails with the body's own message.
    const Answer answer = call("start", R"({"product":"quib"})");
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.json, busy_json);
    EXPECT_EQ(answer.json.front(), '"');
    EXPECT_TRUE(state.busy_lock.try_lock().has_value());
}

// The products list begins with tavisk, and catalog_available is false because the state has no
// catalog client; the second call answers a null selection because the first one cleared it.
TEST_F(Dispatch, LibraryAnswersItsRecordAndHandsTheSelectionOverOnce) {
    Launcher selected{nullptr, catalog::Product::quib, machine, ""};
    auto library = [&] {
        return call_on(selected, "library", R"({"refresh":false,"unused":[1]})");
    };
    const Answer first = library();
    ASSERT_TRUE(first.resolved);
    EXPECT_TRUE(first.json.starts_with(R"({"products":[{"id":"tavisk",)")) << first.json;
    EXPECT_TRUE(first.json.ends_with(R"("catalog_available":false,"selection":"quib"})"))
        << first.json;
    const Answer second = library();
    EXPECT_TRUE(second.json.ends_with(R"("catalog_available":false,"selection":null})"))
        << second.json;
}

// The process snapshots are counted on the MemoryMachine: one library call takes one per catalog
// product.
TEST_F(Dispatch, LibraryListsTheProcessesOncePerProduct) {
    const std::size_t before = machine.process_snapshots();
    ASSERT_TRUE(call("library", R"({"refresh":false})").resolved);
    EXPECT_EQ(machine.process_snapshots() - before, catalog::ALL_PRODUCTS.size());
}

}  // namespace
}  // namespace kelmor::launcher
