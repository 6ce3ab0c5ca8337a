#pragma once
// A private key read from PEM text: PKCS#8 for every kind, and the older
// PKCS#1 ("RSA PRIVATE KEY") and SEC 1 ("EC PRIVATE KEY") forms. An encrypted
// key is refused without asking for a passphrase: nothing may prompt.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>
#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "jose/algorithm.hpp"

namespace jose {

class PrivateKey {
public:
    // Fails with the key reader's description: "it is encrypted with a
    // passphrase: enter it without one", "it holds no private key", ...
    static error::Result<PrivateKey, std::string> read_pem(std::string_view pem);
    // The same, and the key must be of the kind the algorithm needs:
    // "it is an RSA key, not an EC P-256 key".
    static error::Result<PrivateKey, std::string> read_pem_for(std::string_view pem, Algorithm alg);

    KeyKind kind() const { return kind_; }
    EVP_PKEY* handle() const { return key_.get(); }

private:
    PrivateKey(std::shared_ptr<EVP_PKEY> key, KeyKind kind) : key_(std::move(key)), kind_(kind) {}

    std::shared_ptr<EVP_PKEY> key_;
    KeyKind kind_;
};

// The public half as a JWK ({"kty","n","e"}, {"kty","crv","x","y"} or
// {"kty","crv","x"}), with "kid" when one is given: what a provider
// registers for private_key_jwt. Absent for kinds JWS has no algorithm for.
std::optional<nlohmann::json> public_jwk(const PrivateKey& key, std::optional<std::string> kid = std::nullopt);

// RSA keys below this size are refused for signing and verifying (RFC 7518 3.3).
inline constexpr int min_rsa_bits = 2048;

}  // namespace jose
