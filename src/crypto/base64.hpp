#pragma once
// Base64 (RFC 4648) in the standard and the URL-safe alphabet. Decoding is
// strict: every character must belong to the alphabet, the last character may
// carry no bits beyond the data, and padding follows the rule asked for.

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"
#include "error/result.hpp"

namespace crypto::base64 {

enum class Alphabet { Standard, UrlSafe };  // "+/" or "-_"
enum class Padding { With, Without };       // whether encode writes "="
enum class PadRule { Required, Forbidden, Optional };

std::string encode(ByteView bytes, Alphabet alphabet, Padding padding);
std::string encode(std::string_view bytes, Alphabet alphabet, Padding padding);

// The length of the encoding of `size` bytes.
std::size_t encoded_size(std::size_t size, Padding padding);
// Appends the encoding to `out`. With room reserved for it, nothing is
// reallocated, so a secret being encoded leaves no copy in freed memory.
void append_encoded(std::string& out, ByteView bytes, Alphabet alphabet, Padding padding);

// The form of JWS parts and random tokens: URL-safe, no "=".
inline std::string encode_url(ByteView bytes) { return encode(bytes, Alphabet::UrlSafe, Padding::Without); }
inline std::string encode_url(std::string_view bytes) { return encode(bytes, Alphabet::UrlSafe, Padding::Without); }

// Fails with a one-line reason: "invalid character '*' at offset 3",
// "invalid length", "invalid padding", "non-zero trailing bits at offset 2".
error::Result<Bytes, std::string> decode(std::string_view text, Alphabet alphabet, PadRule padding);

inline error::Result<Bytes, std::string> decode_url(std::string_view text) {
    return decode(text, Alphabet::UrlSafe, PadRule::Forbidden);
}

}  // namespace crypto::base64
