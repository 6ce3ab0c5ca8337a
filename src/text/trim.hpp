#pragma once
// Trimming and splitting by the Unicode White_Space property on UTF-8 text,
// so that a no-break or ideographic space typed around a value goes too.
// Bytes that are not well-formed UTF-8 never count as white space and stay.

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace text {

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace detail {

// Whether `bytes` are exactly one well-formed character of white space (every
// white-space character takes at most three bytes).
inline bool is_white_character(std::string_view bytes) {
    if (bytes.size() > 3 || utf8::valid_length(bytes, 0) != bytes.size()) return false;
    std::size_t at = 0;
    return is_white_space(utf8::next(bytes, at));
}

// The byte length of the white-space character at the front (or the end) of
// `text`, 0 when there is none.
inline std::size_t white_at_front(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (is_white_character(text.substr(0, n))) return n;
    return 0;
}

inline std::size_t white_at_end(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (is_white_character(text.substr(text.size() - n))) return n;
    return 0;
}

}  // namespace detail

// The text without white space at either end.
inline std::string_view trim(std::string_view text) {
    while (auto n = detail::white_at_front(text)) text.remove_prefix(n);
    while (auto n = detail::white_at_end(text)) text.remove_suffix(n);
    return text;
}

// Whether any character of the text is white space.
inline bool has_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (detail::white_at_front(text.substr(at)) != 0) return true;
    return false;
}

// Empty, or nothing but white space.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// The pieces between runs of white space, none of them empty.
inline std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // No white-space character starts inside another character.
        auto white = detail::white_at_front(text.substr(at));
        if (white == 0) {
            ++at;
            continue;
        }
        if (at > start) words.push_back(text.substr(start, at - start));
        at += white;
        start = at;
    }
    if (at > start) words.push_back(text.substr(start));
    return words;
}

}  // namespace text
