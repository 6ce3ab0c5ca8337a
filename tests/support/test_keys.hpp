#pragma once
// Keys made through OpenSSL for the JOSE tests, written as PEM text.

#include <map>
#include <memory>
#include <string>

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace test_keys {

inline std::string pem_of(EVP_PKEY* key, const char* structure = "PrivateKeyInfo") {
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "PEM", structure, nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    OSSL_ENCODER_to_data(ctx, &data, &length);
    OSSL_ENCODER_CTX_free(ctx);
    std::string pem(reinterpret_cast<char*>(data), length);
    OPENSSL_free(data);
    return pem;
}

inline EVP_PKEY* generate(const std::string& kind) {
    if (kind == "RSA") return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048});
    if (kind == "RSA1024") return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{1024});
    if (kind == "ED25519" || kind == "ED448") return EVP_PKEY_Q_keygen(nullptr, nullptr, kind.c_str());
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kind.c_str());  // P-256, P-384, P-521
}

// One key per kind for the whole test run: RSA generation is slow.
inline EVP_PKEY* key(const std::string& kind) {
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    static std::map<std::string, std::unique_ptr<EVP_PKEY, Free>> keys;
    auto& slot = keys[kind];
    if (!slot) slot.reset(generate(kind));
    return slot.get();
}

// PKCS#8 PEM text of the kind's key: "RSA", "P-256", "P-384", "P-521", "ED25519", "ED448", "RSA1024".
inline std::string pem(const std::string& kind) { return pem_of(key(kind)); }

inline std::string encrypted_pem(const std::string& kind) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key(kind), EVP_aes_256_cbc(), reinterpret_cast<const unsigned char*>("pw"), 2,
                             nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

inline std::string public_pem(const std::string& kind) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key(kind));
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

}  // namespace test_keys
