/*
 * Tests method names and header fields against HTTP's character rules and looks fields up by name.
 * is_field_value and header_fault share one byte test, so they agree on which values pass. A
 * header's name is checked before its value, so when both are bad only the name is reported.
 */
#include "http/headers.hpp"

#include <algorithm>

#include "text/ascii.hpp"
#include "text/quote.hpp"

namespace http {

namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The view leaves out the literal's closing NUL, so a NUL byte is not found here and is
    // refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Any byte but the control characters; a tab is allowed.
bool allowed_in_value(char c) {
    // Where char is signed, a byte such as 0xC3 is negative and would fail the 0x20 test without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 || c == '\t') && byte != 0x7F;
}

}  // namespace

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool is_field_value(std::string_view text) { return std::all_of(text.begin(), text.end(), allowed_in_value); }

std::optional<std::string> header_fault(const Header& header) {
    if (!is_token(header.name)) return text::quote_debug(header.name) + " is not a valid HTTP header name";
    for (char c : header.value) {
        if (allowed_in_value(c)) continue;
        const auto byte = static_cast<unsigned char>(c);
        // The first byte HTTP does not allow, named for what it is.
        std::string held;
        if (c == '\r' || c == '\n') {
            held = "a line break";
        } else if (byte == 0) {
            held = "a NUL byte";
        } else {
            constexpr char digits[] = "0123456789ABCDEF";
            // Only bytes below 0x20 and 0x7F get here, so two digits are enough: 0x1B gives
            // digits[1] and digits[11], "U+001B".
            held = std::string("the control character U+00") + digits[byte >> 4] + digits[byte & 0xF];
        }
        return "the value of the header " + text::quote_debug(header.name) + " holds " + held +
               ", which HTTP does not allow";
    }
    return std::nullopt;
}

// The result points into `headers`, so it is valid only while that vector lives unchanged.
const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (text::ascii::equals_ignore_case(header.name, name)) return &header;
    }
    return nullptr;
}

}  // namespace http
