/*
 * Splits a compact token, decodes its first part from Base64url and reads the JSON into a struct
 * of the registered members, so that a wrongly typed one fails the read. Checks that the member
 * types cannot express follow, and four members are handed on as the Header. A failure at any step
 * comes back as text.
 */
#include "jose/header.hpp"

#include <vector>

#include "crypto/base64.hpp"
#include "jose/parts.hpp"
#include "json/codec.hpp"

namespace jose {

namespace {

// Every registered header member (RFC 7515 4.1), so that a mistyped one is
// refused rather than ignored.
struct HeaderMembers {
    std::optional<std::string> typ;
    Algorithm alg = Algorithm::RS256;
    std::optional<std::string> cty;
    std::optional<std::string> jku;
    std::optional<nlohmann::json> jwk;
    std::optional<std::string> kid;
    std::optional<std::string> x5u;
    std::optional<std::vector<std::string>> x5c;
    std::optional<std::string> x5t;
    std::optional<std::string> x5t_s256;
    // Held as raw JSON, so that a crit of the wrong type still meets the refusal in read_header
    // and not a type error.
    std::optional<nlohmann::json> crit;
};

}  // namespace

}  // namespace jose

template <> struct json::Record<jose::HeaderMembers> {
    using H = jose::HeaderMembers;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::tuple{
        field("typ", &H::typ), required("alg", &H::alg),        field("cty", &H::cty),  field("jku", &H::jku),
        field("jwk", &H::jwk), field("kid", &H::kid),           field("x5u", &H::x5u),  field("x5c", &H::x5c),
        field("x5t", &H::x5t), field("x5t#S256", &H::x5t_s256), field("crit", &H::crit)};
};

namespace jose {

error::Result<Header, std::string> read_header(std::string_view token) {
    auto parts = split_compact(token);
    if (!parts) return error::fail(std::string(not_compact));
    auto bytes = crypto::base64::decode_url(parts->header);
    if (!bytes) return error::fail("the JOSE header is not Base64url: " + bytes.error());
    auto members = json::read_text<HeaderMembers>(crypto::text_of(*bytes));
    if (!members) return error::fail("the JOSE header is not valid: " + members.error().text());
    if (members->crit)
        return error::fail(std::string("the JOSE header names critical extensions (crit), which are not supported"));
    if (members->jwk && !members->jwk->is_object())
        return error::fail(std::string("the JOSE header is not valid: its jwk is not an object"));
    // The members that carry or point to a key (jku, jwk, x5u, x5c) are dropped here: a token does
    // not get to supply the key it is checked with.
    return Header{members->alg, members->typ, members->cty, members->kid};
}

}  // namespace jose
