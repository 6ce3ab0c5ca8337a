#pragma once
// Verification keys from a JWK set (RFC 7517). Keys that cannot serve to
// check a JWS here (another curve, an unknown type, broken members) are set
// aside with the reason, and the rest of the set stays usable: a provider
// that also publishes, say, a P-521 key can still have its RS256 tokens
// checked.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>
#include <nlohmann/json.hpp>

#include "crypto/bytes.hpp"
#include "error/result.hpp"
#include "jose/algorithm.hpp"

namespace jose {

struct Jwk {
    KeyKind kind = KeyKind::Other;
    std::optional<std::string> kid;
    // The key's "alg" as it is named in messages: a JWS algorithm, or one of
    // the encryption algorithms "RSA1_5", "RSA_OAEP", "RSA_OAEP_256".
    std::optional<std::string> alg;
    std::optional<std::string> use;
    std::shared_ptr<EVP_PKEY> public_key;  // RSA, EC and OKP keys
    crypto::Bytes secret;                  // oct keys
};

struct SkippedKey {
    std::size_t index = 0;  // position in "keys"
    std::optional<std::string> kid;
    std::string reason;
};

struct KeySet {
    std::vector<Jwk> keys;  // in the order of the set
    std::vector<SkippedKey> skipped;
};

// One key. Fails with a one-line reason ("missing field `n`", "unknown
// variant `foo`, expected one of `EC`, `RSA`, `OKP`, `oct`", ...).
error::Result<Jwk, std::string> read_jwk(const nlohmann::json& key);

// The members of "keys" when the document is an object holding that list;
// anything else gives an empty set.
KeySet read_key_set(const nlohmann::json& document);
// Fails only when the text is not JSON: "the key set does not parse: {}".
error::Result<KeySet, std::string> read_key_set_text(std::string_view text);

// The key a token names by kid (the first usable one with that kid), or,
// when it names none, the set's only usable key. Fails with
// "no signing key with kid \"{}\" in the provider's key set",
// "the signing key with kid \"{}\" cannot be used: {}" (only keys set aside
// have it), or "the token names no kid, and the key set has {} signing keys
// to choose from".
error::Result<const Jwk*, std::string> choose_key(const KeySet& set, const std::optional<std::string>& kid);

// A key that names an algorithm serves that one only:
// "the token says {}, its key is for {}".
error::Result<error::Unit, std::string> check_key_alg(const Jwk& key, Algorithm token_alg);

}  // namespace jose
