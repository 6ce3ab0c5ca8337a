// The text reader's syntax: every syntax error with its position, numbers,
// strings and the nesting limit.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "json_checks.hpp"

namespace {

using json_test::text_error;

struct Case {
    // Owned strings are needed, since many inputs are temporaries built by `repeat`, and the cases
    // are stored when the suite is registered and read later.
    std::string input;
    // Compared as a whole, position included; `ok` stands for a text that must be accepted.
    std::string expected;
};

// Used to build deep nesting: 126 times `{"a":` opens 126 levels in 630 bytes. Zero times gives an
// empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// It holds no state; the separate type keeps these cases apart from those of `DeepInput`, because
// googletest ties an instantiation to its fixture.
class SyntaxError : public testing::TestWithParam<Case> {};

TEST_P(SyntaxError, IsReportedAtItsPosition) {
    EXPECT_EQ(text_error<nlohmann::json>(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    EveryMessage, SyntaxError,
    testing::Values(
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{"   ", "EOF while parsing a value at line 1 column 3"},
        Case{"[1,", "EOF while parsing a value at line 1 column 3"},
        Case{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        Case{"-", "EOF while parsing a value at line 1 column 1"},
        Case{"1.", "EOF while parsing a value at line 1 column 2"},
        Case{"1e", "EOF while parsing a value at line 1 column 2"},
        Case{"1e-", "EOF while parsing a value at line 1 column 3"},
        Case{"tru", "EOF while parsing a value at line 1 column 3"},
        Case{"[1", "EOF while parsing a list at line 1 column 2"},
        Case{"[\n1\n", "EOF while parsing a list at line 3 column 0"},
        Case{"{", "EOF while parsing an object at line 1 column 1"},
        Case{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        Case{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        Case{"\"abc", "EOF while parsing a string at line 1 column 4"},
        Case{"\"\\", "EOF while parsing a string at line 1 column 2"},
        Case{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        Case{"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        Case{"{\"a\" 1}", "expected `:` at line 1 column 6"}, Case{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Case{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        Case{"nulx", "expected ident at line 1 column 4"}, Case{"fals", "EOF while parsing a value at line 1 column 4"},
        Case{"trUe", "expected ident at line 1 column 3"}, Case{"x", "expected value at line 1 column 1"},
        Case{"]", "expected value at line 1 column 1"}, Case{"[\n  1,\n  x\n]", "expected value at line 3 column 3"},
        Case{"\"\\x\"", "invalid escape at line 1 column 3"}, Case{"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        Case{"01", "invalid number at line 1 column 2"}, Case{"-x", "invalid number at line 1 column 2"},
        Case{"-01", "invalid number at line 1 column 3"}, Case{"1.x", "invalid number at line 1 column 3"},
        Case{"1e+x", "invalid number at line 1 column 4"}, Case{"1e400", "number out of range at line 1 column 5"},
        Case{"-1e400", "number out of range at line 1 column 6"},
        Case{"[1.5e999]", "number out of range at line 1 column 8"},
        Case{"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
        Case{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Case{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Case{"{1:2}", "key must be a string at line 1 column 2"},
        Case{"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        Case{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        Case{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        Case{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        Case{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        Case{"[1,]", "trailing comma at line 1 column 4"}, Case{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        Case{"1 2", "trailing characters at line 1 column 3"}, Case{"[1]]", "trailing characters at line 1 column 4"},
        Case{"{}\n\n  x", "trailing characters at line 3 column 3"},
        Case{repeat("[", 128), "recursion limit exceeded at line 1 column 128"}));

// The reader must not trust the input's depth: a million brackets fail at
// the 128th level, whichever path reads them.
class DeepInput : public testing::TestWithParam<Case> {};

// Reading a `Tree` lets one suite reach the different paths: `data` is kept, `zzz` is skipped, and
// `params` leads through nested records.
TEST_P(DeepInput, FailsAtTheLimit) { EXPECT_EQ(text_error<json_test::Tree>(GetParam().input), GetParam().expected); }

// The record takes level 1, so 126 brackets reach level 127 and pass, while the 127th is refused.
// `{"data":` is 8 bytes long, which puts that bracket at column 8 + 127 = 135; after the shorter
// `{"zzz":` it is 134. With `{"a":` the failing brace follows 126 pieces of 5 bytes: 8 + 630 + 1 =
// 639. In the mixed case it is the 64th `[`, after 63 pairs of 6 bytes: 7 + 378 + 1 = 386.
// Unclosed inputs show that the limit is hit before the end of the text.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, DeepInput,
    testing::Values(
        // an any-JSON field: the record is the first level
        Case{"{\"data\":" + repeat("[", 126) + repeat("]", 126) + "}", "ok"},
        Case{"{\"data\":" + repeat("[", 127) + repeat("]", 127) + "}", "recursion limit exceeded at line 1 column 135"},
        Case{"{\"data\":" + repeat("[", 1000000), "recursion limit exceeded at line 1 column 135"},
        Case{"{\"data\":" + repeat("{\"a\":", 126) + "1" + repeat("}", 126) + "}", "ok"},
        Case{"{\"data\":" + repeat("{\"a\":", 127) + "1" + repeat("}", 127) + "}",
             "recursion limit exceeded at line 1 column 639"},
        // a skipped unknown key
        Case{"{\"zzz\":" + repeat("[", 126) + repeat("]", 126) + "}", "ok"},
        Case{"{\"zzz\":" + repeat("[", 127) + repeat("]", 127) + "}", "recursion limit exceeded at line 1 column 134"},
        Case{"{\"zzz\":" + repeat("[{\"a\":", 500000), "recursion limit exceeded at line 1 column 386"},
        Case{"{\"zzz\":" + repeat("{\"a\":", 126) + "1" + repeat("}", 126) + "}", "ok"},
        // nested records count too: list, param, source are levels 2 to 4
        Case{"{\"params\":[{\"source\":{\"what\":\"x\",\"zzz\":" + repeat("[", 123) + repeat("]", 123) +
                 ",\"step\":1}}]}",
             "ok"},
        Case{"{\"params\":[{\"source\":{\"what\":\"x\",\"zzz\":" + repeat("[", 124) + repeat("]", 124) +
                 ",\"step\":1}}]}",
             "recursion limit exceeded at line 1 column 163"}));

// Without a record around them, all 127 levels belong to the brackets.
TEST(JsonNesting, ParseReads127LevelsAndRefuses128) {
    EXPECT_EQ(text_error<nlohmann::json>(repeat("[", 127) + repeat("]", 127)), "ok");
    EXPECT_EQ(text_error<nlohmann::json>(repeat("[", 128) + repeat("]", 128)),
              "recursion limit exceeded at line 1 column 128");
    // At the deepest allowed level a missing bracket is still reported as an end of input, after
    // 127 + 126 = 253 characters.
    EXPECT_EQ(text_error<nlohmann::json>(repeat("[", 127) + repeat("]", 126)),
              "EOF while parsing a list at line 1 column 253");
    EXPECT_EQ(text_error<nlohmann::json>(repeat("{\"a\":", 127) + "1" + repeat("}", 127)), "ok");
    // The 128th brace follows 127 pieces of 5 bytes, hence column 636.
    EXPECT_EQ(text_error<nlohmann::json>(repeat("{\"a\":", 128) + "1" + repeat("}", 128)),
              "recursion limit exceeded at line 1 column 636");
    EXPECT_EQ(text_error<nlohmann::json>("[\n" + repeat("[", 127)), "recursion limit exceeded at line 2 column 127");
}

TEST(JsonNesting, HeldBackContentHasTheSameLimit) {
    using json_test::FlatConfig;
    // The enclosing record uses one level here too, so 126 brackets pass and the 127th fails at 7
    // + 127 = 134, as for a skipped key in `Tree`.
    EXPECT_EQ(text_error<FlatConfig>("{\"zzz\":" + repeat("[", 126) + repeat("]", 126) + "}"), "ok");
    EXPECT_EQ(text_error<FlatConfig>("{\"zzz\":" + repeat("[", 127)), "recursion limit exceeded at line 1 column 134");
}

// Malformed text gets the same message at the same place whether the record
// reads the value (an any-JSON field) or skips it (an unknown key of the
// same length).
TEST(JsonSkipping, MalformedTextIsReportedAsWhereItIsRead) {
    // The record's closing brace is left off, so `-` runs into the end of the text, while `-}`
    // meets a wrong character; the two need different messages.
    for (std::string value : {"[1,]",      "{\"a\":1,}",  "[1 2]",   "{\"a\" 1}", "{\"a\":1 \"b\"}",
                              "{1:2}",     "{,}",         "-",       "-}",        "1.",
                              "1.}",       "1e",          "1e}",     "1.x",       "01",
                              "[",         "{",           "{\"a\":", "\"abc",     "\"a\x01\"",
                              "\"\\x\"",   "\"\\u12g4\"", "nul",     "tx",        "[1,",
                              "{\"a\":1,", "[}",          "{]",      "]",         "}"}) {
        std::string read = text_error<json_test::Tree>("{\"data\":" + value);
        // Two accepted texts would compare equal as well, so the read has to be shown to fail
        // first.
        EXPECT_NE(read, "ok") << value;
        // `zzzz` has as many letters as `data`, which lets the positions be compared as they are.
        EXPECT_EQ(text_error<json_test::Tree>("{\"zzzz\":" + value), read) << value;
    }
}

// What a skipped value holds is not looked into beyond its syntax.
TEST(JsonSkipping, NumbersAndStringsAreSteppedOver) {
    // Number range, surrogate pairs and UTF-8 are checked only when a value is kept, so each of
    // these fails under `data` and passes under `zzzz`. Unknown escapes and control characters are
    // still refused in both places, as the test above shows.
    for (std::string value : {"1e400", "-1e400", "\"\\udc00\"", "\"\\ud800\"", "\"\xff\"", "[1e999,{\"\xc0\":0}]"}) {
        EXPECT_NE(text_error<json_test::Tree>("{\"data\":" + value + "}"), "ok") << value;
        EXPECT_EQ(text_error<json_test::Tree>("{\"zzzz\":" + value + "}"), "ok") << value;
    }
}

// ---------------------------------------------------------------- numbers

nlohmann::json parsed(std::string_view text) { return json_test::read_ok<nlohmann::json>(text); }

// Integers stay exact up to the largest unsigned and down to the smallest signed 64-bit value; one
// step beyond either end gives a double. A fraction or an exponent makes a number floating even
// when its value is whole.
TEST(JsonNumbers, AnyJsonKeepsTheKindTheTextGives) {
    EXPECT_TRUE(parsed("0").is_number_unsigned());
    EXPECT_EQ(parsed("18446744073709551615").get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
    EXPECT_EQ(parsed("18446744073709551616").get<double>(), 18446744073709551616.0);
    EXPECT_TRUE(parsed("-1").is_number_integer());
    EXPECT_EQ(parsed("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(parsed("-9223372036854775809").is_number_float());
    EXPECT_TRUE(parsed("1.0").is_number_float());
    EXPECT_TRUE(parsed("1e2").is_number_float());
    EXPECT_EQ(parsed("1E2").get<double>(), 100.0);
    EXPECT_EQ(parsed("0.1").get<double>(), 0.1);
    // Too small a number rounds to zero without an error, unlike one that is too large. A zero
    // with a huge exponent is likewise accepted.
    EXPECT_EQ(parsed("1e-400").get<double>(), 0.0);
    EXPECT_EQ(parsed("0e99999").get<double>(), 0.0);
    EXPECT_EQ(parsed("2.2250738585072014e-308").get<double>(), 2.2250738585072014e-308);
}

TEST(JsonNumbers, MinusZeroIsFloating) {
    auto zero = parsed("-0");
    ASSERT_TRUE(zero.is_number_float());
    // The sign bit is tested because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(zero.get<double>()));
}

// A one with 300 zeros still fits a double; with 400 it does not. The error stands at the number's
// last character: 401 digits give column 401, and the minus sign and `.5` add three more.
TEST(JsonNumbers, HugeIntegersBecomeFloatingUntilOutOfRange) {
    auto big = "1" + std::string(300, '0');
    EXPECT_EQ(parsed(big).get<double>(), 1e300);
    auto too_big = "1" + std::string(400, '0');
    EXPECT_EQ(text_error<nlohmann::json>(too_big), "number out of range at line 1 column 401");
    EXPECT_EQ(text_error<nlohmann::json>("-" + too_big + ".5"), "number out of range at line 1 column 404");
}

// ---------------------------------------------------------------- strings

TEST(JsonStrings, EscapesDecode) {
    EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t")").get<std::string>(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(parsed(R"("\u00e9\u20AC")").get<std::string>(), "é€");
    // The two escapes form a surrogate pair and must become one character, not two.
    EXPECT_EQ(parsed(R"("\ud83d\ude00")").get<std::string>(), "😀");
    // This is the highest code point there is, U+10FFFF.
    EXPECT_EQ(parsed(R"("\uDBFF\uDFFF")").get<std::string>(), "\xF4\x8F\xBF\xBF");
    // The length is given because the plain literal would end at the zero byte, which the reader
    // must keep.
    EXPECT_EQ(parsed(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
    // Only bytes below 0x20 count as control characters, so a raw 0x7f passes.
    EXPECT_EQ(parsed("\"é😀\x7f\"").get<std::string>(), "é😀\x7f");
}

TEST(JsonStrings, InvalidUtf8IsRefusedAtTheClosingQuote) {
    // These cover an overlong form, an encoded surrogate, a cut sequence, a lone continuation byte
    // and two values above U+10FFFF.
    for (std::string bytes : {"\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\x80", "\xf5\x80\x80\x80", "\xf4\x90\x80\x80"}) {
        EXPECT_EQ(text_error<nlohmann::json>("\"" + bytes + "\""),
                  "invalid unicode code point at line 1 column " + std::to_string(bytes.size() + 2));
    }
    EXPECT_EQ(text_error<nlohmann::json>("{\"\xff\":1}"), "invalid unicode code point at line 1 column 4");
    EXPECT_EQ(text_error<model::Endpoints>("{\"issuer\":\"\xff\"}"), "invalid unicode code point at line 1 column 13");
}

TEST(JsonStrings, ControlCharactersAreRefusedWhereverTheStringIs) {
    // The three texts are built so that the control character is the eighth byte in each, which
    // lets one expected string serve a skipped value, a key and a value that is kept.
    const std::string expected = "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8";
    EXPECT_EQ(text_error<model::Endpoints>("{\"ab\":\"\x1f\"}"), expected);  // skipped value
    EXPECT_EQ(text_error<model::Endpoints>("{\"issue\t\":1}"), expected);    // key
    EXPECT_EQ(text_error<nlohmann::json>("[\"abcde\x01\"]"), expected);
}

}  // namespace
