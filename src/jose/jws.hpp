#pragma once
// JWS compact serialisation (RFC 7515): signing with a private key, and
// checking a token's signature with one allowed algorithm. Claims are not
// validated here (no exp, aud, iss, ...): the caller checks them itself.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "jose/algorithm.hpp"
#include "jose/jwk.hpp"
#include "jose/private_key.hpp"

namespace jose {

// base64url(header) "." base64url(claims) "." base64url(signature), with the
// header and claims JSON texts signed exactly as given (the caller writes
// them, its "alg" being `alg`). Fails with
// "{alg} signs with a shared secret, not a private key: use an RS, PS or ES algorithm",
// "the private key does not fit {alg}: {key reader's description}" or
// "signing failed: {signer's description}".
error::Result<std::string, std::string> sign_compact(Algorithm alg, std::string_view header_json,
                                                     std::string_view claims_json, std::string_view private_key_pem);
error::Result<std::string, std::string> sign_compact(Algorithm alg, std::string_view header_json,
                                                     std::string_view claims_json, const PrivateKey& key);

// Verification failures, as one line each.
namespace reason {
inline constexpr std::string_view invalid_signature = "InvalidSignature";
// The key's kind does not fit the algorithm, or the header names another one.
inline constexpr std::string_view invalid_algorithm = "InvalidAlgorithm";
}  // namespace reason

// Checks that the key fits `allowed`, that the token is a compact JWS whose
// header names `allowed`, that the signature over "header.claims" is valid,
// and that the claims are Base64url JSON, in that order. Gives the claims.
error::Result<nlohmann::json, std::string> verify_compact(std::string_view token, const Jwk& key, Algorithm allowed);

}  // namespace jose
