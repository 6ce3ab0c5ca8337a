#pragma once
// The three parts of a compact JWS.

#include <optional>
#include <string_view>

namespace jose {

struct CompactParts {
    std::string_view header;
    std::string_view claims;
    std::string_view signature;
    std::string_view signing_input;  // header "." claims
};

inline constexpr std::string_view not_compact = "the token is not three Base64url parts joined by \".\"";

// Exactly two "." make a compact JWS.
inline std::optional<CompactParts> split_compact(std::string_view token) {
    auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    return CompactParts{token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1),
                        token.substr(0, second)};
}

}  // namespace jose
