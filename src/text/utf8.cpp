/*
 * Checks, repairs, encodes and decodes UTF-8. One strict routine decides what a well-formed
 * sequence is, and validation, cleaning and the length query all go through it, so they agree on
 * what is valid. Decoding, counting and cutting by character skip that check and look only at lead
 * and continuation bits, so text from outside should be cleaned or validated before it reaches
 * them.
 */
#include "text/utf8.hpp"

namespace text::utf8 {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the valid sequence at bytes[i], or 0 when none starts there;
// `consumed` gets the length of the maximal invalid prefix in that case.
std::size_t valid_sequence(std::string_view bytes, std::size_t i, std::size_t& consumed) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char b0 = at(i);
    consumed = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // The range allowed for the next byte. Only the second byte can have a narrower one: E0 and F0
    // raise `lo` to refuse overlong forms, ED lowers `hi` to refuse surrogates, and F4 lowers it
    // to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (b0 >= 0xE1 && b0 <= 0xEC)
        need = 2;
    else if (b0 == 0xED) {
        need = 2;
        hi = 0x9F;
    } else if (b0 >= 0xEE && b0 <= 0xEF)
        need = 2;
    else if (b0 == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3)
        need = 3;
    else if (b0 == 0xF4) {
        need = 3;
        hi = 0x8F;
    } else
        return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) return 0;
        unsigned char b = at(i + k);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        // E2 82 41 fails at 41 with `consumed` at 2, so clean() writes one U+FFFD for E2 82 and
        // then reads 41 as "A".
        consumed = k + 1;
    }
    return need + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    std::size_t i = 0, consumed = 0;
    while (i < bytes.size()) {
        std::size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string clean(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, consumed = 0;
    while (i < bytes.size()) {
        std::size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // `consumed` is at least 1, so the loop moves on even when the very first byte is bad.
            i += consumed;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

void append_code_point(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC gives E0|2, 80|02 and 80|2C, that is E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::size_t valid_length(std::string_view bytes, std::size_t at) {
    std::size_t consumed = 0;
    return at < bytes.size() ? valid_sequence(bytes, at, consumed) : 0;
}

// `at` must be below text.size(): the first byte is read without a check.
char32_t next(std::string_view text, std::size_t& at) {
    auto byte = static_cast<unsigned char>(text[at]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (at + extra >= text.size()) extra = 0;  // cut short: the byte stands alone
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    at += 1 + extra;
    return code;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += is_continuation(c) ? 0 : 1;
    return count;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        // Takes one byte whatever it is, so a stray continuation byte at the start still counts as
        // a character.
        ++end;
        while (end < text.size() && is_continuation(text[end])) ++end;
    }
    return text.substr(0, end);
}

}  // namespace text::utf8
