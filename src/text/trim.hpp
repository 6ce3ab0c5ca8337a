#pragma once
// Trimming and splitting by the Unicode White_Space property on UTF-8 text,
// so that a no-break or ideographic space typed around a value goes too.
// Bytes that are not well-formed UTF-8 never count as white space and stay.

#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

namespace detail {

inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of `bytes` when they are exactly one well-formed sequence of
// at most three bytes (every white-space character fits), else none.
inline char32_t decode_short(std::string_view bytes) {
    constexpr char32_t none = 0xFFFD;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto tail = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    switch (bytes.size()) {
        case 1: return b(0) < 0x80 ? b(0) : none;
        case 2:
            return b(0) >= 0xC2 && b(0) <= 0xDF && tail(1) ? char32_t((b(0) & 0x1F) << 6 | (b(1) & 0x3F)) : none;
        case 3:
            if ((b(0) & 0xF0) == 0xE0 && tail(1) && tail(2)) {
                char32_t c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
                return c >= 0x800 ? c : none;  // an overlong form is no character
            }
            return none;
        default: return none;
    }
}

// The byte length of the white-space character at the front (or the end) of
// `text`, 0 when there is none.
inline std::size_t white_at_front(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (is_white_space(decode_short(text.substr(0, n)))) return n;
    return 0;
}

inline std::size_t white_at_end(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (is_white_space(decode_short(text.substr(text.size() - n)))) return n;
    return 0;
}

}  // namespace detail

// The text without white space at either end.
inline std::string_view trim(std::string_view text) {
    while (auto n = detail::white_at_front(text)) text.remove_prefix(n);
    while (auto n = detail::white_at_end(text)) text.remove_suffix(n);
    return text;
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
