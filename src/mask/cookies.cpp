/*
 * Replaces cookie values with the mask text and keeps names and attributes. mask_line handles a
 * single pair or Set-Cookie line; the header and line functions split their text and pass it each
 * piece. The public functions make the text valid UTF-8 first, which the detail versions expect of
 * their callers.
 */
#include "mask/detail.hpp"
#include "mask/mask.hpp"

namespace mask {

namespace {

// Only the part before the first ";" is searched for "=", so "sid=abc; Path=/" loses just "abc". A
// piece without "=" or with an empty value comes back unchanged.
std::string mask_line(std::string_view line) {
    auto head = line.substr(0, line.find(';'));
    auto equals = head.find('=');
    if (equals == std::string_view::npos || equals + 1 == head.size()) return std::string(line);
    std::string out(line.substr(0, equals));
    out.append("=").append(hidden).append(line.substr(head.size()));
    return out;
}

}  // namespace

namespace detail {

// Browsers write "; " between pairs, but a header written by hand may use a
// bare ";": each piece is one pair either way, its blanks kept as written.
std::string mask_valid_cookie_header(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        auto end = text.find(';', start);
        // Without a further ";", end - start still exceeds what is left, and substr stops at the
        // end.
        out.append(mask_line(text.substr(start, end - start)));
        if (end == std::string_view::npos) return out;
        out += ';';
        start = end + 1;
    }
}

std::string mask_valid_cookie_lines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // A final line feed adds no empty last line.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (start > 0) out += '\n';
        out.append(mask_line(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace detail

std::string mask_cookie_line(std::string_view line) { return mask_line(detail::clean(line)); }

std::string mask_cookie_header(std::string_view value) {
    return detail::mask_valid_cookie_header(detail::clean(value));
}

std::string mask_cookie_lines(std::string_view value) { return detail::mask_valid_cookie_lines(detail::clean(value)); }

}  // namespace mask
