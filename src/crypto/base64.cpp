/*
 * Encodes bytes as Base64 text and decodes it strictly, both through alphabet strings and reverse
 * tables built at compile time. Encoding sizes the string first, then appends groups of three
 * bytes and a short tail. Decoding validates characters, padding and length before it collects
 * bits into bytes, and checks the leftover bits last. A failure is returned as a one-line reason,
 * never as partial output.
 */
#include "crypto/base64.hpp"

#include <array>
#include <cstdint>

namespace crypto::base64 {

namespace {

constexpr std::string_view standard_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view chars_of(Alphabet alphabet) { return alphabet == Alphabet::Standard ? standard_chars : url_chars; }

// Inverts an alphabet: the entry at a character's byte value is its index, 0 to 63, and -1 marks a
// byte outside the alphabet. The element type must therefore be signed.
constexpr std::array<std::int8_t, 256> table_of(std::string_view chars) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < chars.size(); ++i)
        table[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto standard_table = table_of(standard_chars);
constexpr auto url_table = table_of(url_chars);

// Bytes outside printable ASCII are shown in hex, so the message stays one readable line whatever
// the input holds.
std::string shown(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 15];
}

std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

std::size_t encoded_size(std::size_t size, Padding padding) {
    if (padding == Padding::With) return (size + 2) / 3 * 4;
    // Without padding, a tail of one byte takes two characters and a tail of two takes three. Five
    // bytes give 4 + 3 = 7, against 8 with padding.
    return size / 3 * 4 + (size % 3 == 0 ? 0 : size % 3 + 1);
}

void append_encoded(std::string& out, ByteView bytes, Alphabet alphabet, Padding padding) {
    auto chars = chars_of(alphabet);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += chars[(n >> 18) & 63];
        out += chars[(n >> 12) & 63];
        out += chars[(n >> 6) & 63];
        out += chars[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    // The tail is placed at the top of the 24 bits, so the missing bits are zero. "Ma" becomes
    // 0x4d6100 and is written as "TWE", plus one "=" when padded.
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    if (rest == 2) out += chars[(n >> 6) & 63];
    if (padding == Padding::With) out.append(3 - rest, '=');
}

std::string encode(ByteView bytes, Alphabet alphabet, Padding padding) {
    std::string out;
    out.reserve(encoded_size(bytes.size(), padding));
    append_encoded(out, bytes, alphabet, padding);
    return out;
}

std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding) {
    return encode(bytes_of(bytes), alphabet, padding);
}

error::Result<Bytes, std::string> decode(std::string_view text, Alphabet alphabet, PadRule padding) {
    const auto& table = alphabet == Alphabet::Standard ? standard_table : url_table;

    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') --data_length;
    // Only trailing "=" was cut off, so one in the middle is reported here as an invalid
    // character.
    for (std::size_t i = 0; i < data_length; ++i)
        if (table[static_cast<unsigned char>(text[i])] < 0)
            return error::fail("invalid character " + shown(text[i]) + at(i));

    // Padding is one or two "=" that complete the last group of four.
    std::size_t pad = text.size() - data_length;
    if (pad > 0) {
        if (padding == PadRule::Forbidden)
            return error::fail("invalid character '=' at offset " + std::to_string(data_length));
        // The count needs its own check: "TWFu====" has eight characters, a multiple of four, yet
        // four "=".
        if (pad > 2 || text.size() % 4 != 0) return error::fail(std::string("invalid padding"));
    } else if (padding == PadRule::Required && text.size() % 4 != 0) {
        return error::fail(std::string("invalid padding"));
    }
    // One leftover character carries six bits, too few for a byte.
    if (data_length % 4 == 1) return error::fail(std::string("invalid length"));

    Bytes out;
    out.reserve(data_length / 4 * 3 + 2);
    std::uint32_t acc = 0;
    // Counts the bits in acc not yet written out: after each turn 0, 2, 4 or 6. Older bits shift
    // out of the top of acc harmlessly.
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(table[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
        }
    }
    // The last character of a short group may only carry zero bits past the data.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return error::fail("non-zero trailing bits" + at(data_length - 1));
    return out;
}

}  // namespace crypto::base64
