/*
 * Escapes text for messages character by character, with quoted_form splitting arbitrary bytes
 * into valid UTF-8 runs, which quote_debug escapes, and stray bytes, which it writes as hex
 * itself.
 */
#include "text/quote.hpp"

#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"

namespace text {

std::string quote_debug(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        std::uint32_t c = utf8::next(text, i);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size()) {
            std::size_t length = utf8::valid_length(text, i);
            if (length == 0) break;
            i += length;
        }
        if (i > start) {
            std::string run = quote_debug(text.substr(start, i - start));
            // quote_debug adds its own quotes at both ends; they are cut off, as the whole text
            // gets one pair.
            out.append(run, 1, run.size() - 2);
        }
        if (i < text.size()) {
            char hex[8];
            // The cast keeps a negative char from widening to eight hex digits: byte 0xFF gives
            // \xFF.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
            ++i;
        }
    }
    out += '"';
    return out;
}

}  // namespace text
