#pragma once
// JWTs the program signs itself with the private key the user entered: the
// assertion of the JWT bearer grant and the private_key_jwt client assertion.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "model/run_config.hpp"

namespace protocol::assertion {

// The header used whenever the configured one is blank (36 characters).
inline constexpr std::string_view default_header = "{\n  \"alg\": \"RS256\",\n  \"typ\": \"JWT\"\n}";

inline constexpr std::int64_t bearer_lifetime_seconds = 300;
inline constexpr std::int64_t client_assertion_lifetime_seconds = 60;

// Signs the claims under the header text (blank: `default_header`). The
// header may hold only "alg" (a JWS algorithm with a private key), "typ" and
// "kid"; the token's protected header carries typ, alg and kid in that order,
// and its claims are compact JSON with every object's members in byte order.
// Fails with a sentence for the user naming what is wrong.
error::Result<std::string, std::string> sign_assertion(std::string_view header, const nlohmann::json& claims,
                                                       std::string_view private_key);

// The claims of the JWT bearer assertion: the configured claims text, or
// iss, sub (the client id) and aud (the token endpoint) when it is blank,
// plus whichever of iat (now), exp (now + 300) and jti (a fresh token) they
// lack. Fails when the text is not a JSON object.
error::Result<nlohmann::json, std::string> bearer_claims(const model::RunConfig& config, std::int64_t now);

// The private_key_jwt client assertion (RFC 7523 section 3): iss and sub the
// client id, aud the token endpoint, valid for 60 seconds from now. The
// configured claims text plays no part; the configured header does.
error::Result<std::string, std::string> client_assertion(const model::RunConfig& config, std::string_view private_key,
                                                         std::int64_t now);

}  // namespace protocol::assertion
