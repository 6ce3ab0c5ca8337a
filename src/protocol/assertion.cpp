/*
 * Builds claims and signs them into compact JWTs. `sign_assertion` is the common end: it checks
 * the header text, picks the algorithm and hands a rebuilt header, the claims and the key to the
 * JOSE layer. `client_assertion` makes its own claims and signs at once, while `bearer_claims`
 * only returns claims, leaving the signing as a separate call. Failures come back as sentences,
 * and the current time is passed in as seconds, not read here.
 */
#include "protocol/assertion.hpp"

#include "jose/algorithm.hpp"
#include "jose/jws.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "protocol/values.hpp"
#include "text/quote.hpp"
#include "text/trim.hpp"

namespace protocol::assertion {

namespace {

// The product's display name, as messages give it.
constexpr std::string_view product_name = "Quorvelle";

// typ, alg and kid, in that order, each only when it is a string.
std::string protected_header(const nlohmann::json& header) {
    // Written member by member because nlohmann::json keeps names sorted: dumping the parsed
    // header would give alg, kid, typ instead of typ, alg, kid.
    std::string out;
    json::Writer writer(out, json::Style::Compact);
    writer.begin_object();
    for (const char* name : {"typ", "alg", "kid"}) {
        auto member = header.find(name);
        if (member == header.end() || !member->is_string()) continue;
        writer.key(name);
        writer.string(member->get_ref<const std::string&>());
    }
    writer.end_object();
    return out;
}

}  // namespace

error::Result<std::string, std::string> sign_assertion(std::string_view header_text, const nlohmann::json& claims,
                                                       std::string_view private_key) {
    // Only blank text gets the default. An entered `{}` is taken as it stands and fails further
    // down for having no alg.
    std::string_view entered = text::is_blank(header_text) ? default_header : header_text;
    auto parsed = json::parse(entered);
    if (!parsed) return error::fail("the header is not valid JSON: " + parsed.error().text());
    const nlohmann::json& header = *parsed;
    if (!header.is_object()) return error::fail(std::string("the header must be a JSON object"));

    // Members come in byte order of their names, so the first refused is the one named.
    for (const auto& [name, value] : header.items()) {
        // With both "x5t" and "crit" present, the message names "crit". Refusing them matters
        // because `protected_header` copies three names only, so another field would otherwise
        // vanish from the token unnoticed.
        if (name != "alg" && name != "typ" && name != "kid")
            return error::fail("the header field " + text::quote_debug(name) +
                               " is not supported: alg, typ and kid are");
    }

    auto alg_member = header.find("alg");
    if (alg_member == header.end() || !alg_member->is_string())
        return error::fail(std::string("the header has no alg"));
    // Refers into `parsed`, which stays alive until the function returns.
    const auto& alg_name = alg_member->get_ref<const std::string&>();
    auto alg = jose::algorithm_named(alg_name);
    if (!alg)
        return error::fail(text::quote_debug(alg_name) + " is not a signing algorithm " + std::string(product_name) +
                           " knows");

    // Refuses the shared-secret algorithms, reads the key for the algorithm and signs.
    return jose::sign_compact(*alg, protected_header(header), json::to_compact(claims), private_key);
}

error::Result<nlohmann::json, std::string> bearer_claims(const model::RunConfig& config, std::int64_t now) {
    // Blank text and text of spaces only both lead to the generated claims.
    std::string_view entered = text::trim(config.client.assertion_claims);
    nlohmann::json claims;
    if (entered.empty()) {
        // nlohmann::json turns a braced list of pairs that each start with a string into an
        // object, not an array.
        claims = {{"iss", config.client.client_id},
                  {"sub", config.client.client_id},
                  {"aud", config.endpoints.token_endpoint}};
    } else {
        auto parsed = json::parse(entered);
        if (!parsed) return error::fail("the claims are not valid JSON: " + parsed.error().text());
        if (!parsed->is_object()) return error::fail(std::string("the claims must be a JSON object"));
        claims = std::move(*parsed);
    }
    // A member that is there, whatever its value, is the user's choice.
    if (!claims.contains("iat")) claims["iat"] = now;
    // Counts from `now`, not from an entered iat: with now = 1000 and a text holding only iat 400,
    // exp becomes 1300.
    if (!claims.contains("exp")) claims["exp"] = now + bearer_lifetime_seconds;
    if (!claims.contains("jti")) claims["jti"] = values::random_token(values::jti_bytes);
    return claims;
}

error::Result<std::string, std::string> client_assertion(const model::RunConfig& config, std::string_view private_key,
                                                         std::int64_t now) {
    // With now = 1000, iat is 1000 and exp 1060. The jti is drawn anew on each call, so build an
    // assertion per request rather than keeping one.
    nlohmann::json claims = {{"iss", config.client.client_id},
                             {"sub", config.client.client_id},
                             {"aud", config.endpoints.token_endpoint},
                             {"iat", now},
                             {"exp", now + client_assertion_lifetime_seconds},
                             {"jti", values::random_token(values::jti_bytes)}};
    return sign_assertion(config.client.assertion_header, claims, private_key);
}

}  // namespace protocol::assertion
