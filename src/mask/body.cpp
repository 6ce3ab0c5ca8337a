#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include "json/codec.hpp"
#include "text/ascii.hpp"
#include "text/trim.hpp"

namespace mask {

namespace {

// Splits at every "&", masks the pieces that `is_secret` names (empty values
// too) and hands every other piece to `rest`.
template <class Rest> std::string mask_form(std::string_view text, detail::NameTest is_secret, Rest rest) {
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

bool names_password(std::string_view name) { return text::ascii::contains_ignore_case(name, "password"); }

std::string mask_clean_text(std::string_view text) {
    if (auto parsed = json::parse(text); parsed && (parsed->is_array() || parsed->is_object())) {
        try {
            return json::to_compact(mask(*parsed));
        } catch (...) {
            return std::string(hidden);
        }
    }
    // Not a form body: free text, a line with blanks, or a form holding a raw
    // address. Its first parameter is examined like the others.
    if (text.find('=') == std::string_view::npos || text::has_white_space(text) ||
        text.find("://") != std::string_view::npos)
        return detail::mask_params(text, detail::is_body_secret, true);
    // A piece may itself be a relative address ("/cb?access_token=..."), so
    // what is left of each piece still goes through the address rule.
    return mask_form(text, detail::is_body_secret,
                     [](std::string_view piece) { return detail::mask_params(piece, detail::is_body_secret, false); });
}

}  // namespace

std::string mask_text(std::string_view body) { return mask_clean_text(detail::clean(body)); }

std::string mask_passwords(std::string_view body) {
    auto clean = detail::clean(body);
    return mask_form(clean, names_password, [](std::string_view piece) { return std::string(piece); });
}

}  // namespace mask
