/*
 * Checks that Message, the error type of Result, cannot be made from or turned into a plain string
 * in either direction. It also checks that a failure built with fail() keeps its sentence byte for
 * byte, compares by that text and prints it unchanged.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"

namespace kelmor::base {
namespace {

// The German sentence for the user and an English diagnostic do not stand in for each other.
static_assert(!std::is_convertible_v<std::string, Message>);
static_assert(!std::is_convertible_v<std::string_view, Message>);
static_assert(!std::is_convertible_v<const char*, Message>);
static_assert(!std::is_convertible_v<Message, std::string>);
static_assert(!std::is_convertible_v<Message, std::string_view>);
// A bare std::unexpected of a string cannot become a failed Result either, so every failure has to
// be built as a Message.
static_assert(!std::is_convertible_v<std::unexpected<std::string>, Result<int>>);

TEST(Message, KeepsItsSentenceByteForByte) {
    constexpr std::string_view sentence = "Die Paketgröße stimmt nicht überein.";
    const Result<int> failed = fail(sentence);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), sentence);
    EXPECT_EQ(failed.error(), Message(sentence));
    // Dropping only the final full stop gives a different Message, so equality is over every byte
    // of the text.
    EXPECT_NE(failed.error(), Message("Die Paketgröße stimmt nicht überein"));
    std::ostringstream shown;
    shown << failed.error();
    EXPECT_EQ(shown.str(), sentence);
}

}  // namespace
}  // namespace kelmor::base
