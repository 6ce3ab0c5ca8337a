#include <gtest/gtest.h>

#include <string>

#include "url/form.hpp"

namespace {

using url::form::Pair;
using url::form::PairView;

TEST(FormEncode, KeepsOnlyLettersDigitsAndFourMarks) {
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"~!'()", "%7E%21%27%28%29"},
        {"=&%#?/:", "%3D%26%25%23%3F%2F%3A"},
        {"\xC3\xA4", "%C3%A4"},
        {std::string("\0\n\xFF", 3), "%00%0A%FF"},
        {"\xE2\x80\xB9"
         "client secret\xE2\x80\xBA",
         "%E2%80%B9client+secret%E2%80%BA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url::form::encode(c.bytes), c.encoded) << c.bytes;
        EXPECT_EQ(url::form::encoded_size(c.bytes), c.encoded.size()) << c.bytes;
    }
    // The text inside Basic credentials.
    EXPECT_EQ(url::form::encode("a b") + ":" + url::form::encode("c:d"), "a+b:c%3Ad");
}

TEST(FormSerialize, JoinsPairsInOrder) {
    EXPECT_EQ(url::form::serialize({}), "");
    std::vector<PairView> pairs{{"grant_type", "authorization_code"}, {"a", ""}, {"", "b"}, {"a", "x y"}};
    EXPECT_EQ(url::form::serialize(pairs), "grant_type=authorization_code&a=&=b&a=x+y");
}

TEST(FormParse, ReadsPairsAsBrowsersDo) {
    struct Case {
        std::string input;
        std::vector<Pair> pairs;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"&&a&", {{"a", ""}}},
        {"=x&code=", {{"", "x"}, {"code", ""}}},
        {"a==b", {{"a", "=b"}}},
        {"%2B=%26%3d", {{"+", "&="}}},
        {"a=%zz%4&b=%", {{"a", "%zz%4"}, {"b", "%"}}},
        {"a=%C3%A4", {{"a", "\xC3\xA4"}}},
        {"a=%FF&b=x%C3", {{"a", "\xEF\xBF\xBD"}, {"b", "x\xEF\xBF\xBD"}}},
        {"state=abc#frag", {{"state", "abc#frag"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(url::form::parse(c.input), c.pairs) << c.input;
}

TEST(FormParse, ReadsBackWhatSerializeWrote) {
    std::string every_ascii;
    for (int c = 0; c < 128; ++c) every_ascii += static_cast<char>(c);
    std::vector<PairView> pairs{{every_ascii, "v"}, {"k", every_ascii}, {"\xE2\x80\xB9", "+ &="}};
    auto parsed = url::form::parse(url::form::serialize(pairs));
    ASSERT_EQ(parsed.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(parsed[i].first, pairs[i].first);
        EXPECT_EQ(parsed[i].second, pairs[i].second);
    }
}

}  // namespace
