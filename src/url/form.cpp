/*
 * Writes and reads form-encoded name and value pairs. Writing measures each text first and then
 * encodes straight into the output string; reading splits the raw input before it decodes
 * anything, so an escaped "&" or "=" stays part of its name or value.
 */
#include "url/form.hpp"

#include <algorithm>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>

#include "text/utf8.hpp"
#include "url/percent.hpp"

namespace url::form {

namespace {

constexpr boost::urls::grammar::lut_chars kept{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789*-._"};

const boost::urls::encoding_opts plus_for_space{true};

std::string decode_piece(std::string_view piece) {
    std::string spaced(piece);
    // Must come before the percent decoding, or an escaped plus would turn into a space too:
    // "a%2Bb+c" reads as "a+b c".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return text::utf8::clean(percent::decode(spaced));
}

}  // namespace

std::size_t encoded_size(std::string_view bytes) { return boost::urls::encoded_size(bytes, kept, plus_for_space); }

void append_encoded(std::string& out, std::string_view bytes) {
    std::size_t start = out.size();
    std::size_t size = encoded_size(bytes);
    out.resize(start + size);
    boost::urls::encode(out.data() + start, size, bytes, kept, plus_for_space);
}

std::string encode(std::string_view bytes) {
    std::string out;
    append_encoded(out, bytes);
    return out;
}

std::string serialize(std::span<const PairView> pairs) {
    std::size_t size = 0;
    // One byte more than needed, since the first pair has no "&" before it; the appends below
    // therefore stay within the reserved buffer.
    for (const auto& [name, value] : pairs) size += encoded_size(name) + 1 + encoded_size(value) + 1;
    std::string out;
    out.reserve(size);
    for (const auto& [name, value] : pairs) {
        // Each pair writes at least "=", so `out` is empty only before the first one.
        if (!out.empty()) out += '&';
        append_encoded(out, name);
        out += '=';
        append_encoded(out, value);
    }
    return out;
}

std::vector<Pair> parse(std::string_view input) {
    std::vector<Pair> pairs;
    while (!input.empty()) {
        auto end = input.find('&');
        auto piece = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (piece.empty()) continue;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        // "a=1=2" gives the value "1=2", and a piece without "=" is a name with an empty value.
        auto value = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        pairs.emplace_back(decode_piece(name), decode_piece(value));
    }
    return pairs;
}

}  // namespace url::form
