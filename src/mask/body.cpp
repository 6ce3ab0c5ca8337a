#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include "json/codec.hpp"

namespace mask {

namespace {

bool is_white_space(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

// Expects valid UTF-8.
bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            // ASCII, most of any body, needs no decoding.
            if (is_white_space(lead)) return true;
            ++i;
            continue;
        }
        std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_white_space(code)) return true;
        i += length;
    }
    return false;
}

// Splits at every "&", masks the pieces that `is_secret` names (empty values
// too) and hands every other piece to `rest`.
template <class Rest>
std::string mask_form(std::string_view text, detail::NameTest is_secret, Rest rest) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        auto end = text.find('&', start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto equals = piece.find('=');
        if (equals != std::string_view::npos && is_secret(piece.substr(0, equals)))
            out.append(piece.substr(0, equals)).append("=").append(hidden);
        else
            out.append(rest(piece));
        if (end == std::string_view::npos) return out;
        out += '&';
        start = end + 1;
    }
}

bool names_password(std::string_view name) { return detail::contains_folded(name, "password"); }

// Only an array or an object is masked as JSON, so only a text that starts
// like one is read: a refused read costs a hundred times a plain scan, and
// most bodies (forms, free text) would be refused.
bool may_be_json_container(std::string_view text) {
    auto first = text.find_first_not_of(" \t\n\r");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

std::string detail::mask_valid_text(std::string_view text) {
    if (may_be_json_container(text)) {
        if (auto parsed = json::parse(text); parsed && (parsed->is_array() || parsed->is_object())) {
            try {
                return json::to_compact(mask(*parsed));
            } catch (...) {
                return std::string(hidden);
            }
        }
    }
    // Not a form body: free text, a line with blanks, or a form holding a raw
    // address. Its first parameter is examined like the others.
    if (text.find('=') == std::string_view::npos || has_white_space(text) ||
        text.find("://") != std::string_view::npos)
        return detail::mask_params(text, detail::is_body_secret, true);
    // A piece may itself be a relative address ("/cb?access_token=..."), so
    // what is left of each piece still goes through the address rule.
    return mask_form(text, detail::is_body_secret,
                     [](std::string_view piece) { return detail::mask_params(piece, detail::is_body_secret, false); });
}

std::string mask_text(std::string_view body) { return detail::mask_valid_text(detail::clean(body)); }

std::string mask_passwords(std::string_view body) {
    auto clean = detail::clean(body);
    return mask_form(clean, names_password, [](std::string_view piece) { return std::string(piece); });
}

}  // namespace mask
