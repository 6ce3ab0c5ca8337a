#pragma once
// The signature of a JWS: made and checked over the signing input
// ("header.claims") with OpenSSL keys. ECDSA signatures are written as JWS
// wants them, R and S each padded to the curve's size (RFC 7518 3.4), and
// converted from and to OpenSSL's DER form here.

#include <string>
#include <string_view>

#include <openssl/types.h>

#include "crypto/bytes.hpp"
#include "error/result.hpp"
#include "jose/algorithm.hpp"

namespace jose {

// What kind of key an OpenSSL key is.
KeyKind kind_of(const EVP_PKEY* key);

// Signs with a private key whose kind fits the algorithm (the caller has
// checked it). HMAC algorithms are refused. Fails with OpenSSL's reason.
error::Result<crypto::Bytes, std::string> sign_input(EVP_PKEY* key, Algorithm alg, std::string_view input);

// True only for a valid signature by a key whose kind fits the algorithm.
bool verify_input(EVP_PKEY* key, Algorithm alg, std::string_view input, crypto::ByteView signature);
bool verify_hmac(crypto::ByteView secret, Algorithm alg, std::string_view input, crypto::ByteView signature);

// R||S of `size` bytes each, and back. Both fail on malformed input.
error::Result<crypto::Bytes, std::string> ecdsa_der_to_raw(crypto::ByteView der, std::size_t size);
error::Result<crypto::Bytes, std::string> ecdsa_raw_to_der(crypto::ByteView raw, std::size_t size);

}  // namespace jose
