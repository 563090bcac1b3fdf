/*
 * Tests the text a later start of the program hands to the first one. single_instance_names
 * derives the lock, window class and window title names by suffixing the identifier.
 * encode_handover joins the working directory and arguments with NUL bytes. decode_handover
 * reverses that for the NUL-tagged form and also reads a |-separated form, within
 * MAX_HANDOVER_BYTES.
 */
#include <gtest/gtest.h>

#include "framework/handover.hpp"

namespace kelmor::framework {
namespace {

using namespace std::string_literals;

TEST(Handover, NamesCarryTheSuffixes) {
    const auto names = single_instance_names("de.kelmor.launcher");
    EXPECT_EQ(names.mutex, "de.kelmor.launcher-sim");
    EXPECT_EQ(names.window_class, "de.kelmor.launcher-sic");
    EXPECT_EQ(names.window_title, "de.kelmor.launcher-siw");
}

TEST(Handover, TextLayout) {
    const std::vector<std::string> args = {"C:\\kelmor.exe", "--product", "quib"};
    // Separators come only between fields, with no trailing NUL: an empty last argument leaves a
    // final "\0", and no arguments give the directory alone. The "s" literals keep embedded NULs
    // in the string.
    EXPECT_EQ(encode_handover("C:\\Users\\u", args),
              "C:\\Users\\u\0C:\\kelmor.exe\0--product\0quib"s);
    const std::vector<std::string> empty_last = {"k", ""};
    EXPECT_EQ(encode_handover("", empty_last), "\0k\0"s);
    EXPECT_EQ(encode_handover("/home", {}), "/home");
}

TEST(Handover, RoundTrip) {
    const std::vector<std::vector<std::string>> lists = {
        {"kelmor", "--product", "quib"},
        {"kelmor", "a|b",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         ""},
        {""},
        {},
    };
    for (const auto& args : lists) {
        const auto handover = decode_handover(HANDOVER_TAG, encode_handover("/w d", args));
        ASSERT_TRUE(handover);
        EXPECT_EQ(handover->cwd, "/w d");
        EXPECT_EQ(handover->args, args);
    }
}

TEST(Handover, DecodesBothFormsAndIgnoresOthers) {
    // In the | form the text ends at the first NUL, so "ignored" never becomes an argument.
    const auto bar = decode_handover(HANDOVER_BAR_TAG, "/w|kelmor|--product|quib\0ignored"s);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->cwd, "/w");
    EXPECT_EQ(bar->args, (std::vector<std::string>{"kelmor", "--product", "quib"}));

    const auto no_separator = decode_handover(HANDOVER_TAG, "/only/cwd");
    ASSERT_TRUE(no_separator);
    EXPECT_EQ(no_separator->cwd, "/only/cwd");
    EXPECT_TRUE(no_separator->args.empty());

    const auto invalid = decode_handover(HANDOVER_TAG, "/w\0a\xFFz"s);
    ASSERT_TRUE(invalid);
    // A byte that is not valid UTF-8 is replaced in place rather than failing the whole handover.
    EXPECT_EQ(invalid->args, std::vector<std::string>{"a\xEF\xBF\xBDz"});

    // Only the two known tags decode; any other tag yields nothing.
    EXPECT_FALSE(decode_handover(0, "/w\0k"s));
    EXPECT_FALSE(decode_handover(1544, "/w\0k"s));
}

TEST(Handover, TextsAreBounded) {
    for (const std::uint64_t tag : {HANDOVER_TAG, HANDOVER_BAR_TAG}) {
        // A text of exactly MAX_HANDOVER_BYTES is accepted as a bare directory; one more byte
        // rejects it.
        const std::string longest = "/w" + std::string(MAX_HANDOVER_BYTES - 2, 'a');
        const auto taken = decode_handover(tag, longest);
        ASSERT_TRUE(taken) << tag;
        EXPECT_EQ(taken->cwd.size(), MAX_HANDOVER_BYTES);
        EXPECT_FALSE(decode_handover(tag, longest + "a")) << tag;
    }
}

}  // namespace
}  // namespace kelmor::framework
