#pragma once
// SHA-2 digests.

#include <string_view>

#include <openssl/types.h>

#include "crypto/bytes.hpp"

namespace crypto::digest {

enum class Hash { Sha256, Sha384, Sha512 };

std::size_t size_of(Hash hash);  // 32, 48, 64
Bytes digest(Hash hash, ByteView data);
Bytes digest(Hash hash, std::string_view data);

inline Bytes sha256(std::string_view data) { return digest(Hash::Sha256, data); }
inline Bytes sha384(std::string_view data) { return digest(Hash::Sha384, data); }
inline Bytes sha512(std::string_view data) { return digest(Hash::Sha512, data); }

// The OpenSSL message digest of a hash, for the signing layer.
const EVP_MD* evp_of(Hash hash);

}  // namespace crypto::digest
