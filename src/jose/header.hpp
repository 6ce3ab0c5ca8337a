#pragma once
// The JOSE header of a compact JWS, read strictly: it must name an algorithm
// of the JWS table, its registered members must have their types, no member
// may appear twice, and critical extensions ("crit") are refused, since none
// is understood here (RFC 7515 4.1.11).

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "jose/algorithm.hpp"

namespace jose {

struct Header {
    Algorithm alg = Algorithm::RS256;
    std::optional<std::string> typ;
    std::optional<std::string> cty;
    std::optional<std::string> kid;
};

// The token must be three parts joined by "."; only the first is read.
// Fails with one line: "the JOSE header is not valid: unknown variant `none`,
// expected one of `HS256`, ... at line 1 column 14", ...
error::Result<Header, std::string> read_header(std::string_view token);

}  // namespace jose
