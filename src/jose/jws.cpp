/*
 * Signs and verifies compact JWS tokens, three Base64url parts joined by dots. Signing encodes
 * header and claims, signs that text and appends the signature; the overload that takes PEM text
 * reads the key and hands over to the other. Verifying starts from the algorithm the caller
 * allows, and goes on to the claims only once key, header and signature have passed.
 */
#include "jose/jws.hpp"

#include "crypto/base64.hpp"
#include "crypto/secret.hpp"
#include "jose/header.hpp"
#include "jose/parts.hpp"
#include "jose/signature.hpp"
#include "json/codec.hpp"

namespace jose {

namespace base64 = crypto::base64;

namespace {
constexpr auto unpadded = base64::Padding::Without;
}  // namespace

// Both JSON texts are encoded as given, without being parsed. The header's alg must therefore
// already name the same algorithm as alg, or verify_compact will refuse the token.
error::Result<std::string, std::string> sign_compact(Algorithm alg, std::string_view header_json,
                                                     std::string_view claims_json, const PrivateKey& key) {
    std::string alg_name(name_of(alg));
    if (is_hmac(alg))
        return error::fail(alg_name + " signs with a shared secret, not a private key: use an RS, PS or ES algorithm");
    if (key.kind() != key_kind_for(alg))
        return error::fail("the private key does not fit " + alg_name + ": it is " + std::string(describe(key.kind())) +
                           ", not " + std::string(describe(key_kind_for(alg))));
    // The token may be a credential (a client assertion): it is written into
    // one buffer of its final size, and the signature is wiped once copied.
    const auto header_bytes = crypto::bytes_of(header_json), claims_bytes = crypto::bytes_of(claims_json);
    std::string input;
    input.reserve(base64::encoded_size(header_bytes.size(), unpadded) + 1 +
                  base64::encoded_size(claims_bytes.size(), unpadded));
    base64::append_encoded(input, header_bytes, base64::Alphabet::UrlSafe, unpadded);
    input += '.';
    base64::append_encoded(input, claims_bytes, base64::Alphabet::UrlSafe, unpadded);
    // The signature covers the encoded text with its dot, so the token must begin with exactly
    // these bytes.
    auto signature = sign_input(key.handle(), alg, input);
    if (!signature) return error::fail("signing failed: " + signature.error());
    std::string token;
    token.reserve(input.size() + 1 + base64::encoded_size(signature->size(), unpadded));
    token += input;
    token += '.';
    base64::append_encoded(token, *signature, base64::Alphabet::UrlSafe, unpadded);
    crypto::wipe(*signature);
    return token;
}

error::Result<std::string, std::string> sign_compact(Algorithm alg, std::string_view header_json,
                                                     std::string_view claims_json, std::string_view private_key_pem) {
    std::string alg_name(name_of(alg));
    // Checked before the PEM is read, so that an HMAC algorithm gets this advice and not a
    // complaint about the key.
    if (is_hmac(alg))
        return error::fail(alg_name + " signs with a shared secret, not a private key: use an RS, PS or ES algorithm");
    auto key = PrivateKey::read_pem_for(private_key_pem, alg);
    if (!key) return error::fail("the private key does not fit " + alg_name + ": " + key.error());
    return sign_compact(alg, header_json, claims_json, *key);
}

error::Result<nlohmann::json, std::string> verify_compact(std::string_view token, const Jwk& key, Algorithm allowed) {
    // Also settles which member of the key is used below: HMAC algorithms need an Oct key and its
    // secret, the others a public key. An RSA key can thus never serve as an HMAC secret.
    if (key.kind != key_kind_for(allowed)) return error::fail(std::string(reason::invalid_algorithm));
    auto parts = split_compact(token);
    if (!parts) return error::fail(std::string(not_compact));
    auto header = read_header(token);
    if (!header) return error::fail(header.error());
    // The token does not choose its algorithm: its header has to agree with the caller, and the
    // verification below uses allowed.
    if (header->alg != allowed) return error::fail(std::string(reason::invalid_algorithm));

    auto signature = base64::decode_url(parts->signature);
    if (!signature) return error::fail("the signature is not Base64url: " + signature.error());
    // The check runs over the encoded parts as received; encoding decoded JSON again could give
    // other bytes.
    bool valid = is_hmac(allowed) ? verify_hmac(key.secret, allowed, parts->signing_input, *signature)
                                  : verify_input(key.public_key.get(), allowed, parts->signing_input, *signature);
    if (!valid) return error::fail(std::string(reason::invalid_signature));

    // The claims are decoded only now that the signature holds. Their contents, such as an expiry
    // time, are left to the caller.
    auto claims_bytes = base64::decode_url(parts->claims);
    if (!claims_bytes) return error::fail("the claims are not Base64url: " + claims_bytes.error());
    auto claims = json::parse(crypto::text_of(*claims_bytes));
    if (!claims) return error::fail("the claims are not JSON: " + claims.error().text());
    return std::move(*claims);
}

}  // namespace jose
