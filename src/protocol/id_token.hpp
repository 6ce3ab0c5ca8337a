#pragma once
// The ID token of a token answer and the userinfo answer that goes with it:
// decoded, the signature verified against the provider's key set, the claims
// compared with what the run expects. Every finding is a Check; nothing here
// fails as an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/check.hpp"

namespace protocol::id_token {

namespace name {
inline constexpr std::string_view is_jwt = "ID token is a JWT";
inline constexpr std::string_view signature = "ID token signature";
inline constexpr std::string_view iss = "iss is the issuer";
inline constexpr std::string_view aud = "aud contains the client";
inline constexpr std::string_view azp = "azp is the client";
inline constexpr std::string_view exp = "exp is in the future";
inline constexpr std::string_view iat = "iat is not in the future";
inline constexpr std::string_view nonce = "nonce matches";
inline constexpr std::string_view at_hash = "at_hash matches the access token";
inline constexpr std::string_view userinfo_sub = "sub is the ID token's sub";
}  // namespace name

struct IdTokenExpectations {
    std::string issuer;                       // the run's configured issuer
    std::string client_id;                    // the run's client
    std::optional<std::string> nonce;         // sent with the authorization request
    std::optional<std::string> access_token;  // of the same token answer, when it is a JSON string
    std::int64_t now = 0;                     // whole seconds since the epoch
};

struct Decoded {
    nlohmann::json header;
    nlohmann::json claims;
};

// The first two parts of a token with at least two ".", each Base64url (any
// trailing "=" ignored) holding any JSON value. Absent otherwise.
std::optional<Decoded> decode_jwt(std::string_view token);

struct IdTokenChecks {
    std::vector<model::Check> checks;
    std::optional<nlohmann::json> claims;  // absent only when the token does not decode
};

// The key set is the provider's JWK set document; with none at hand, pass
// {"keys": []} and replace the signature check's detail.
IdTokenChecks check_id_token(std::string_view id_token, const nlohmann::json& key_set,
                             const IdTokenExpectations& expect);

// "ID token signature": the key chosen from the set by the token's kid
// (keys for encryption left out, keys that cannot be read here skipped), its
// algorithm agreeing with the token's, the signature valid.
model::Check signature_check(std::string_view id_token, const nlohmann::json& key_set);

// The at_hash (and c_hash) of a value for a token whose header names `alg`
// (OpenID Connect Core 3.1.3.6, 3.3.2.11): the left half of its digest,
// Base64url. The digest is SHA-384 or SHA-512 for an alg ending in "384" or
// "512", SHA-512 for EdDSA (Ed25519), SHA-256 otherwise.
std::string token_hash(std::string_view value, const nlohmann::json& alg);

// Empty without ID token claims, else "sub is the ID token's sub".
std::vector<model::Check> userinfo_checks(const nlohmann::json& userinfo,
                                          const std::optional<nlohmann::json>& id_token_claims);

}  // namespace protocol::id_token
