/*
 * Escapes the bytes outside a given keep set and turns escapes back into bytes, in a single pass
 * either way.
 */
#include "url/percent.hpp"

namespace url::percent {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void append_encoded(std::string& out, std::string_view bytes, const KeepSet& keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : bytes) {
        if (c == '%' || keep(c)) {
            out += c;
            continue;
        }
        // Without the unsigned cast a byte above 0x7F could be negative and index outside
        // `digits`. The byte C3 gives "%C3".
        auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

std::string encode(std::string_view bytes, const KeepSet& keep) {
    std::string out;
    out.reserve(bytes.size());
    append_encoded(out, bytes, keep);
    return out;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool escape =
            text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
        if (escape) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips the two digits, so decoded output is not decoded again: "%2541" becomes "%41",
            // not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace url::percent
