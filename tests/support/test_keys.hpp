#pragma once
// Keys made through OpenSSL for the JOSE tests, written as PEM text.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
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

// PKCS#8 PEM text of a key whose parts do not belong together, as a copy
// with one changed character can give: the modulus of the RSA key plus 2
// (its primes stay), or the P-256 key's private number with the public point
// of another P-256 key.
inline std::string damaged_pem(const std::string& kind) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    const auto push_number = [&](EVP_PKEY* from, const char* name, int add = 0) {
        BIGNUM* number = nullptr;
        EVP_PKEY_get_bn_param(from, name, &number);
        BN_add_word(number, static_cast<BN_ULONG>(add));
        OSSL_PARAM_BLD_push_BN(build, name, number);
        numbers.push_back(number);
    };
    const char* type = "RSA";
    unsigned char point[133];
    if (kind == "RSA") {
        push_number(key("RSA"), OSSL_PKEY_PARAM_RSA_N, 2);
        for (const char* name :
             {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
              OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
            push_number(key("RSA"), name);
    } else {
        type = "EC";
        OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
        push_number(key("P-256"), OSSL_PKEY_PARAM_PRIV_KEY);
        EVP_PKEY* other = generate("P-256");
        std::size_t length = 0;
        EVP_PKEY_get_octet_string_param(other, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length);
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, length);
        EVP_PKEY_free(other);
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY* damaged = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &damaged, EVP_PKEY_KEYPAIR, params);
    std::string pem = damaged ? pem_of(damaged) : std::string();
    EVP_PKEY_free(damaged);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    for (BIGNUM* number : numbers) BN_free(number);
    return pem;
}

}  // namespace test_keys
