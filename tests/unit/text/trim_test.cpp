#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/trim.hpp"

namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\v\f\r x \r\n", "x"},
        {"\u00A0\u0085x\u1680\u2000\u200A", "x"},
        {"\u2028\u2029\u202F\u205F\u3000x y\u3000", "x y"},
        // Neighbours of white space that are not: zero width space, U+200B; U+180E; U+FEFF.
        {"\u200Bx\u180E", "\u200Bx\u180E"},
        {"\uFEFFx", "\uFEFFx"},
        {"\u00E9 ", "\u00E9"},
        // Invalid bytes are kept as they are, and so is white space beyond them.
        {"\xA0 x \xC2", "\xA0 x \xC2"},
        {"\x80\xA0", "\x80\xA0"},
        {" \xE2\x80", "\xE2\x80"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::trim(input), expected) << input;
    EXPECT_TRUE(text::is_blank("\u3000 \t"));
    EXPECT_FALSE(text::is_blank(" . "));
}

TEST(SplitWhiteSpace, GivesTheWordsBetweenRunsOfWhiteSpace) {
    using Words = std::vector<std::string_view>;
    const std::pair<std::string, Words> cases[] = {
        {"", {}},
        {" \t ", {}},
        {"openid", {"openid"}},
        {"  profile openid\temail ", {"profile", "openid", "email"}},
        {"openid,profile", {"openid,profile"}},
        {"a\u3000b\u00A0c", {"a", "b", "c"}},
        {"\u00E9\u2009\u00E8", {"\u00E9", "\u00E8"}},
        {"\xE2 a", {"\xE2", "a"}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text::split_white_space(input), expected) << input;
}

}  // namespace
