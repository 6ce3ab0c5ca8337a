#pragma once
// The JWS algorithms (RFC 7518, RFC 8037) and the kinds of key each needs.
// Names are compared exactly, case included.

#include <array>
#include <optional>
#include <string_view>

#include "crypto/digest.hpp"
#include "json/codec.hpp"

namespace jose {

enum class Algorithm { HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512, EdDSA };

// The kinds of key that JWS algorithms work with. Anything else that a PEM
// text or a key set may hold (P-521, Ed448, DSA, ...) is Other.
enum class KeyKind { Rsa, EcP256, EcP384, Ed25519, Oct, Other };

std::string_view name_of(Algorithm alg);
std::optional<Algorithm> algorithm_named(std::string_view name);

// The one kind of key an algorithm signs and verifies with.
KeyKind key_kind_for(Algorithm alg);
// "an RSA key", "an EC P-256 key", "an Ed25519 key", ...
std::string_view describe(KeyKind kind);

bool is_hmac(Algorithm alg);
// The hash of RS, PS, ES and HS algorithms; EdDSA has none of its own.
std::optional<crypto::digest::Hash> hash_of(Algorithm alg);

}  // namespace jose

template <> struct json::Enum<jose::Algorithm> {
    static constexpr std::array<std::string_view, 12> names{"HS256", "HS384", "HS512", "ES256", "ES384", "RS256",
                                                            "RS384", "RS512", "PS256", "PS384", "PS512", "EdDSA"};
};
