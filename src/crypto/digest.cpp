/*
 * Computes SHA-2 digests in one call through OpenSSL's EVP interface, with the hash chosen by an
 * enum.
 */
#include "crypto/digest.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "crypto/openssl.hpp"

namespace crypto::digest {

std::size_t size_of(Hash hash) {
    switch (hash) {
        case Hash::Sha256: return 32;
        case Hash::Sha384: return 48;
        case Hash::Sha512: return 64;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

const EVP_MD* evp_of(Hash hash) {
    switch (hash) {
        case Hash::Sha256: return EVP_sha256();
        case Hash::Sha384: return EVP_sha384();
        case Hash::Sha512: return EVP_sha512();
    }
    return nullptr;
}

Bytes digest(Hash hash, ByteView data) {
    // The buffer starts at the largest size OpenSSL can write and is then cut to the length it
    // reports, such as 32 bytes for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // Only an unusable OpenSSL build makes this fail.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, evp_of(hash), nullptr) != 1)
        throw std::runtime_error("digest failed: " + ossl::error_text("unknown error"));
    out.resize(length);
    return out;
}

Bytes digest(Hash hash, std::string_view data) { return digest(hash, bytes_of(data)); }

}  // namespace crypto::digest
