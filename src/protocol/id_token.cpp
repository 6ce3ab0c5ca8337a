/*
 * Judges an ID token, and the userinfo answer beside it, by turning what it finds into Checks
 * rather than errors. check_id_token decodes the token once and runs the claim checks over the
 * decoded claims; the signature check gets the raw text instead, because a signature covers the
 * encoded parts. A check that does not apply returns nothing and leaves no entry in the list. A
 * failed signature does not stop the claim checks, so the list has to be read as a whole. The
 * decoded claims go back to the caller, who can pass them to userinfo_checks.
 */
#include "protocol/id_token.hpp"

#include <limits>

#include "crypto/base64.hpp"
#include "crypto/digest.hpp"
#include "json/access.hpp"
#include "json/codec.hpp"

namespace protocol::id_token {

namespace {

using model::Check;
using Json = nlohmann::json;

// The part may hold JSON other than an object: "MQ" decodes to the text 1 and so to a number.
std::optional<Json> decode_part(std::string_view part) {
    while (!part.empty() && part.back() == '=') part.remove_suffix(1);
    auto bytes = crypto::base64::decode_url(part);
    if (!bytes) return std::nullopt;
    auto value = json::parse(crypto::text_of(*bytes));
    if (!value) return std::nullopt;
    // The move is spelt out because *value is not a local variable, which return would move by
    // itself.
    return std::move(*value);
}

// a - b for a > b, exact over the whole 64-bit range.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Signed subtraction could overflow. Unsigned arithmetic wraps modulo 2^64, so a = 2^63 - 1
    // and b = -1 give 2^63, the true gap.
    return static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
}

Check fails(std::string_view name, std::string detail) {
    return Check::of(std::string(name), false, std::move(detail));
}

// The comparison is bytewise, so a trailing "/" on one side alone makes it fail. The detail of a
// failure is the issuer found.
Check iss_check(const Json& claims, const IdTokenExpectations& expect) {
    const std::string* iss = json::string_member(claims, "iss");
    std::string found = iss ? *iss : "";
    // An empty issuer on both sides is no evidence of who issued the token.
    bool passed = !found.empty() && found == expect.issuer;
    return Check::of(std::string(name::iss), passed, passed ? "" : found);
}

// The claim may be one string or an array of them. With client "b", both "b" and ["a","b"] pass;
// array elements that are not strings are skipped.
Check aud_check(const Json& claims, const IdTokenExpectations& expect) {
    const Json* aud = json::member(claims, "aud");
    bool passed = false;
    if (aud && aud->is_string()) {
        passed = aud->get_ref<const std::string&>() == expect.client_id;
    } else if (aud && aud->is_array()) {
        for (const auto& element : *aud)
            if (element.is_string() && element.get_ref<const std::string&>() == expect.client_id) passed = true;
    }
    return Check::of(std::string(name::aud), passed, passed ? "" : aud ? json::to_compact(*aud) : "null");
}

// Applies when aud lists more than one element or the token has an azp anyway. So ["a"] without
// azp gives no check, ["a","b"] without azp fails, and an azp beside a single audience is still
// compared.
std::optional<Check> azp_check(const Json& claims, const IdTokenExpectations& expect) {
    const Json* aud = json::member(claims, "aud");
    bool several = aud && aud->is_array() && aud->size() > 1;
    if (!several && !json::member(claims, "azp")) return std::nullopt;
    const std::string* azp = json::string_member(claims, "azp");
    if (!azp) return fails(name::azp, "the token has several audiences and no azp");
    return Check::of(std::string(name::azp), *azp == expect.client_id, *azp);
}

// The branches order the arguments of distance so that the later time comes first. With now at
// 100, an exp of 160 gives "60 s left", while an exp of 100 already counts as expired, "0 s ago".
Check exp_check(const Json& claims, std::int64_t now) {
    auto exp = json::integer_member(claims, "exp");
    if (!exp) return fails(name::exp, "no exp claim");
    if (*exp > now) return Check::of(std::string(name::exp), true, std::to_string(distance(*exp, now)) + " s left");
    return fails(name::exp, "expired " + std::to_string(distance(now, *exp)) + " s ago");
}

// Clocks disagree a little: a token may be issued up to a minute "from now".
constexpr std::uint64_t iat_skew_seconds = 60;

Check iat_check(const Json& claims, std::int64_t now) {
    auto iat = json::integer_member(claims, "iat");
    if (!iat) return fails(name::iat, "no iat claim");
    // The comparison with now must come first: for a past iat the unsigned distance would wrap to
    // a huge number and fail the token. With now at 1000, an iat of 1060 passes and 1061 fails.
    if (*iat > now && distance(*iat, now) > iat_skew_seconds)
        return fails(name::iat, "issued " + std::to_string(distance(*iat, now)) + " s from now");
    return Check::of(std::string(name::iat), true, "");
}

std::optional<Check> nonce_check(const Json& claims, const IdTokenExpectations& expect) {
    // An empty expected nonce counts as none sent, in line with authorize_request, which drops
    // empty parameters.
    if (!expect.nonce || expect.nonce->empty()) return std::nullopt;
    const std::string* nonce = json::string_member(claims, "nonce");
    bool passed = nonce && *nonce == *expect.nonce;
    return Check::of(std::string(name::nonce), passed, passed ? "" : "the token's nonce is not the one sent");
}

// Without an access token there is nothing to hash, so no check is made. A missing at_hash is a
// warning, not a failure.
std::optional<Check> at_hash_check(const Decoded& token, const IdTokenExpectations& expect) {
    if (!expect.access_token) return std::nullopt;
    const std::string* at_hash = json::string_member(token.claims, "at_hash");
    if (!at_hash)
        return Check::warn(std::string(name::at_hash), "the token has no at_hash (optional in the code flow)");
    const Json* alg = json::member(token.header, "alg");
    // A header without alg passes JSON null, for which token_hash falls back to SHA-256.
    std::string expected = token_hash(*expect.access_token, alg ? *alg : Json());
    return Check::of(std::string(name::at_hash), *at_hash == expected, "");
}

// Equal as JSON values of the same type: integers of either sign are one
// type, a float another, so 1 and 1.0 differ as "1" and 1 do.
bool same_value(const Json& a, const Json& b) {
    // The JSON library's == compares numbers across types, so 1 == 1.0 holds there and the type
    // test has to rule it out. The library also stores signed and unsigned integers as two types,
    // which are let through as one.
    bool same_type = (a.is_number_integer() && b.is_number_integer()) || a.type() == b.type();
    return same_type && a == b;
}

}  // namespace

// For "aa.bb.cc" the dots are at 2 and 5, so the claims are the 2 characters from position 3. What
// follows the second dot is not looked at here.
std::optional<Decoded> decode_jwt(std::string_view token) {
    auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = token.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto header = decode_part(token.substr(0, first));
    if (!header) return std::nullopt;
    auto claims = decode_part(token.substr(first + 1, second - first - 1));
    if (!claims) return std::nullopt;
    return Decoded{std::move(*header), std::move(*claims)};
}

// A token that decodes yields five to eight checks, as azp, nonce and at_hash may be left out. One
// that does not yields a single failed check and no claims.
IdTokenChecks check_id_token(std::string_view id_token, const Json& key_set, const IdTokenExpectations& expect) {
    auto decoded = decode_jwt(id_token);
    if (!decoded) return {{fails(name::is_jwt, "it does not decode as header.claims.signature")}, std::nullopt};

    const Json& claims = decoded->claims;
    std::vector<Check> checks;
    checks.push_back(signature_check(id_token, key_set));
    checks.push_back(iss_check(claims, expect));
    checks.push_back(aud_check(claims, expect));
    if (auto azp = azp_check(claims, expect)) checks.push_back(std::move(*azp));
    checks.push_back(exp_check(claims, expect.now));
    checks.push_back(iat_check(claims, expect.now));
    if (auto nonce = nonce_check(claims, expect)) checks.push_back(std::move(*nonce));
    if (auto at_hash = at_hash_check(*decoded, expect)) checks.push_back(std::move(*at_hash));
    // The claims are moved out last, because the checks above read them through references into
    // decoded.
    return {std::move(checks), std::move(decoded->claims)};
}

// Goes by the ending of the name, so RS384 and ES384 both pick SHA-384. With RS256 the digest has
// 32 bytes, of which the first 16 become 22 characters.
std::string token_hash(std::string_view value, const Json& alg) {
    using crypto::digest::Hash;
    Hash hash = Hash::Sha256;
    // Reading a string reference from another JSON type would throw, so such an alg keeps the
    // default.
    if (alg.is_string()) {
        const auto& name = alg.get_ref<const std::string&>();
        if (name == "EdDSA" || name.ends_with("512"))
            hash = Hash::Sha512;
        else if (name.ends_with("384"))
            hash = Hash::Sha384;
    }
    auto digest = crypto::digest::digest(hash, value);
    return crypto::base64::encode_url(crypto::ByteView(digest).first(digest.size() / 2));
}

std::vector<Check> userinfo_checks(const Json& userinfo, const std::optional<Json>& id_token_claims) {
    if (!id_token_claims) return {};
    const Json* sub = json::member(userinfo, "sub");
    const Json* token_sub = json::member(*id_token_claims, "sub");
    // Two null subjects would compare as equal, so a null sub is refused before the comparison.
    bool same = sub && !sub->is_null() && token_sub && same_value(*sub, *token_sub);
    return {Check::of(std::string(name::userinfo_sub), same,
                      same ? "" : "userinfo is about a different subject than the ID token")};
}

}  // namespace protocol::id_token
