#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include <optional>

namespace mask {

namespace detail {

namespace {

constexpr std::string_view separators = "?&#";
// A "?" does not end a piece: a value may hold an address of its own.
constexpr std::string_view piece_ends = "\n \"#&";

std::size_t piece_end(std::string_view text, std::size_t from) {
    auto end = text.find_first_of(piece_ends, from);
    return end == std::string_view::npos ? text.size() : end;
}

// The piece's name when its value is to be masked.
std::optional<std::string_view> secret_name(std::string_view piece, NameTest is_secret) {
    auto equals = piece.find('=');
    if (equals == std::string_view::npos || equals + 1 == piece.size()) return std::nullopt;
    auto name = piece.substr(0, equals);
    if (!is_secret(name)) return std::nullopt;
    return name;
}

}  // namespace

std::string mask_params(std::string_view text, NameTest is_secret, bool examine_start) {
    if (text.find('=') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    if (examine_start && !text.empty() && separators.find(text[0]) == std::string_view::npos) {
        // Only a masked leading piece is consumed; otherwise the scan below
        // still looks inside it for "?" and "#".
        auto end = piece_end(text, 0);
        if (auto name = secret_name(text.substr(0, end), is_secret)) {
            out.append(*name).append("=").append(hidden);
            pos = end;
        }
    }
    while (true) {
        auto separator = text.find_first_of(separators, pos);
        if (separator == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, separator + 1 - pos));
        auto start = separator + 1;
        auto end = piece_end(text, start);
        auto piece = text.substr(start, end - start);
        if (auto name = secret_name(piece, is_secret))
            out.append(*name).append("=").append(hidden);
        else
            out.append(piece);
        pos = end;
    }
}

std::string mask_valid_in_urls(std::string_view text) { return mask_params(text, is_secret_key, false); }

}  // namespace detail

std::string mask_in_urls(std::string_view text) { return detail::mask_valid_in_urls(detail::clean(text)); }

}  // namespace mask
