/*
 * Pins the Base64 encoder and decoder to exact strings: fixed vectors, the two alphabets, the
 * wording and offset of decoding errors, and round trips over random input. Encoder output is
 * compared directly, while the table checks on the decoder go through one helper that folds
 * success and failure into a single string. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace {

using namespace crypto::base64;

// Gives the decoded bytes as text, or "error: " followed by the decoder's own message, so a failed
// expectation prints the reason.
std::string decoded(std::string_view text, Alphabet alphabet, PadRule rule) {
    auto bytes = decode(text, alphabet, rule);
    return bytes ? std::string(crypto::text_of(*bytes)) : "error: " + bytes.error();
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, padded] : vectors) {
        // Without a '=' find gives npos and substr keeps the whole text: "Zg==" becomes "Zg",
        // "Zm9v" stays as it is.
        std::string unpadded(padded.substr(0, padded.find('=')));
        EXPECT_EQ(encode(plain, Alphabet::Standard, Padding::With), padded);
        EXPECT_EQ(encode(plain, Alphabet::Standard, Padding::Without), unpadded);
        EXPECT_EQ(encode_url(plain), unpadded);
        EXPECT_EQ(decoded(padded, Alphabet::Standard, PadRule::Required), plain);
        // These texts use none of the characters in which the alphabets differ, so either alphabet
        // decodes them.
        EXPECT_EQ(decoded(padded, Alphabet::UrlSafe, PadRule::Optional), plain);
        EXPECT_EQ(decoded(unpadded, Alphabet::UrlSafe, PadRule::Forbidden), plain);
        EXPECT_EQ(decoded(unpadded, Alphabet::Standard, PadRule::Optional), plain);
    }
}

TEST(Base64, AlphabetsDifferInTheLastTwoCharacters) {
    // The 24 bits split into the six-bit values 62, 63, 62, 63, which are just the two places
    // where the alphabets differ.
    const unsigned char bytes[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(encode(crypto::ByteView(bytes), Alphabet::Standard, Padding::With), "+/+/");
    EXPECT_EQ(encode_url(crypto::ByteView(bytes)), "-_-_");
    EXPECT_EQ(decoded("-_-_", Alphabet::Standard, PadRule::Optional), "error: invalid character '-' at offset 0");
    EXPECT_EQ(decoded("+/+/", Alphabet::UrlSafe, PadRule::Optional), "error: invalid character '+' at offset 0");
}

TEST(Base64, StrictDecodingFailures) {
    struct Case {
        std::string_view text;
        PadRule rule;
        std::string_view error;
    };
    // A bad character is reported ahead of a bad length: "Zm9v*" has five characters, yet the
    // message names the '*'. "Zh" fails because two characters carry 12 bits for one byte, and the
    // four left over are 0001 rather than zero. An unprintable character is shown as its byte
    // value.
    const Case cases[] = {
        {"Zg", PadRule::Required, "invalid padding"},
        {"Zg=", PadRule::Optional, "invalid padding"},
        {"Zg===", PadRule::Optional, "invalid padding"},
        {"====", PadRule::Optional, "invalid padding"},
        {"Zg==", PadRule::Forbidden, "invalid character '=' at offset 2"},
        {"Zm=v", PadRule::Optional, "invalid character '=' at offset 2"},
        {"Z", PadRule::Forbidden, "invalid length"},
        {"Zm9vY", PadRule::Forbidden, "invalid length"},
        {"Zm9v*", PadRule::Forbidden, "invalid character '*' at offset 4"},
        {"Zm 9v", PadRule::Forbidden, "invalid character ' ' at offset 2"},
        {"Zm9\n", PadRule::Forbidden, "invalid character byte 0x0a at offset 3"},
        {"Zh", PadRule::Forbidden, "non-zero trailing bits at offset 1"},
        {"Zm9=", PadRule::Optional, "non-zero trailing bits at offset 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.text, Alphabet::UrlSafe, c.rule), "error: " + std::string(c.error)) << c.text;
}

TEST(Base64, RoundTripsEveryLength) {
    // Lengths 0 to 39 cover each remainder modulo 3, which decides how much padding is needed.
    for (std::size_t length = 0; length < 40; ++length) {
        auto bytes = crypto::random::bytes(length);
        for (auto alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            auto padded = decode(encode(bytes, alphabet, Padding::With), alphabet, PadRule::Required);
            auto bare = decode(encode(bytes, alphabet, Padding::Without), alphabet, PadRule::Forbidden);
            // Stops the test here, since the lines below dereference both results.
            ASSERT_TRUE(padded && bare) << length;
            EXPECT_EQ(*padded, bytes);
            EXPECT_EQ(*bare, bytes);
        }
        // This is 4 * length / 3 rounded up: 1 byte gives 2 characters, 2 give 3, and 3 give 4.
        EXPECT_EQ(encode_url(bytes).size(), (4 * length + 2) / 3);
    }
}

// Appending into a buffer reserved at the encoded size never reallocates it.
TEST(Base64, AppendsIntoTheRoomItsSizeSays) {
    for (std::size_t length = 0; length < 10; ++length) {
        auto bytes = crypto::random::bytes(length);
        for (auto padding : {Padding::With, Padding::Without}) {
            // The two-character prefix shows that appending keeps what the string already holds;
            // it is the 2 in the sizes below.
            std::string out = "x.";
            out.reserve(2 + crypto::base64::encoded_size(length, padding));
            // Taken after reserve, which may itself move the buffer.
            const char* buffer = out.data();
            crypto::base64::append_encoded(out, bytes, Alphabet::UrlSafe, padding);
            EXPECT_EQ(out, "x." + encode(bytes, Alphabet::UrlSafe, padding));
            EXPECT_EQ(out.size(), 2 + crypto::base64::encoded_size(length, padding));
            EXPECT_EQ(out.data(), buffer) << length;
        }
    }
}

}  // namespace
