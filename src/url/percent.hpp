#pragma once
// Percent-encoding as browsers do it: each encode set names the bytes that
// must be escaped in one part of a URL; "%" itself is never escaped, so text
// that is already encoded passes through unchanged.

#include <string>
#include <string_view>

#include <boost/url/grammar/lut_chars.hpp>

namespace url::percent {

// The bytes that stay as they are; every other byte becomes "%XX".
using KeepSet = boost::urls::grammar::lut_chars;

namespace detail {
struct VisibleOrSpace {
    constexpr bool operator()(char c) const noexcept { return c >= 0x20 && c <= 0x7E; }
};
}  // namespace detail

// The C0 control percent-encode set: controls and every non-ASCII byte.
inline constexpr KeepSet c0_control{detail::VisibleOrSpace{}};
inline constexpr KeepSet fragment = c0_control - KeepSet(" \"<>`");
inline constexpr KeepSet query = c0_control - KeepSet(" \"#<>");
inline constexpr KeepSet special_query = query - KeepSet('\'');
inline constexpr KeepSet path = query - KeepSet("?`{}");
inline constexpr KeepSet userinfo = path - KeepSet("/:;=@[\\]^|");

// Appends `bytes` with every byte outside `keep` written as "%" and two
// upper-case hexadecimal digits.
void append_encoded(std::string& out, std::string_view bytes, const KeepSet& keep);
std::string encode(std::string_view bytes, const KeepSet& keep);

// "%" and two hexadecimal digits become that byte; a "%" not followed by two
// hexadecimal digits stays as it is.
std::string decode(std::string_view text);

}  // namespace url::percent
