/*
 * Ties each signature algorithm to its name, the kind of key it works with and its hash. Name
 * conversion is left to the json codec, while keys and hashes are chosen by the switches here, so
 * a new algorithm has to be placed in both.
 */
#include "jose/algorithm.hpp"

namespace jose {

using crypto::digest::Hash;

std::string_view name_of(Algorithm alg) { return json::name_of(alg); }

std::optional<Algorithm> algorithm_named(std::string_view name) { return json::variant_named<Algorithm>(name); }

KeyKind key_kind_for(Algorithm alg) {
    switch (alg) {
        case Algorithm::HS256:
        case Algorithm::HS384:
        case Algorithm::HS512: return KeyKind::Oct;
        case Algorithm::ES256: return KeyKind::EcP256;
        case Algorithm::ES384: return KeyKind::EcP384;
        case Algorithm::EdDSA: return KeyKind::Ed25519;
        // The RS and PS algorithms land here, and so would an enumerator added without a case of
        // its own.
        default: return KeyKind::Rsa;
    }
}

std::string_view describe(KeyKind kind) {
    switch (kind) {
        case KeyKind::Rsa: return "an RSA key";
        case KeyKind::EcP256: return "an EC P-256 key";
        case KeyKind::EcP384: return "an EC P-384 key";
        case KeyKind::Ed25519: return "an Ed25519 key";
        case KeyKind::Oct: return "a shared secret";
        case KeyKind::Other: break;
    }
    return "a key of another kind";
}

// Follows from the key kind, so an algorithm mapped to Oct counts as HMAC without a second list.
bool is_hmac(Algorithm alg) { return key_kind_for(alg) == KeyKind::Oct; }

std::optional<Hash> hash_of(Algorithm alg) {
    switch (alg) {
        case Algorithm::HS256:
        case Algorithm::ES256:
        case Algorithm::RS256:
        case Algorithm::PS256: return Hash::Sha256;
        case Algorithm::HS384:
        case Algorithm::ES384:
        case Algorithm::RS384:
        case Algorithm::PS384: return Hash::Sha384;
        case Algorithm::HS512:
        case Algorithm::RS512:
        case Algorithm::PS512: return Hash::Sha512;
        // Ed25519 fixes its hashing inside the signature scheme, so callers must be ready for an
        // empty result.
        case Algorithm::EdDSA: break;
    }
    return std::nullopt;
}

}  // namespace jose
