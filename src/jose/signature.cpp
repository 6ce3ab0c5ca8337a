#include "jose/signature.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include "crypto/openssl.hpp"
#include "crypto/secret.hpp"

namespace jose {

namespace ossl = crypto::ossl;
using crypto::Bytes;
using crypto::ByteView;

namespace {

std::size_t ec_size(Algorithm alg) { return alg == Algorithm::ES384 ? 48 : 32; }

bool is_ecdsa(Algorithm alg) { return alg == Algorithm::ES256 || alg == Algorithm::ES384; }

bool is_pss(Algorithm alg) { return alg == Algorithm::PS256 || alg == Algorithm::PS384 || alg == Algorithm::PS512; }

const EVP_MD* md_of(Algorithm alg) {
    auto hash = hash_of(alg);
    return hash ? crypto::digest::evp_of(*hash) : nullptr;
}

// Digest context set up for the algorithm: PSS pads with MGF1 over the same
// hash and a salt as long as the hash (RFC 7518 3.5).
bool init(EVP_MD_CTX* ctx, EVP_PKEY* key, Algorithm alg, bool signing) {
    EVP_PKEY_CTX* pctx = nullptr;
    int ok = signing ? EVP_DigestSignInit(ctx, &pctx, md_of(alg), nullptr, key)
                     : EVP_DigestVerifyInit(ctx, &pctx, md_of(alg), nullptr, key);
    if (ok != 1) return false;
    if (is_pss(alg)) {
        return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md_of(alg)) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
    }
    if (key_kind_for(alg) == KeyKind::Rsa) return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
    return true;
}

}  // namespace

KeyKind kind_of(const EVP_PKEY* key) {
    if (!key) return KeyKind::Other;
    // RSA-PSS keys carry restrictions of their own: not a plain RSA key.
    if (EVP_PKEY_is_a(key, "RSA")) return KeyKind::Rsa;
    if (EVP_PKEY_is_a(key, "ED25519")) return KeyKind::Ed25519;
    if (EVP_PKEY_is_a(key, "EC")) {
        char name[64] = {};
        std::size_t length = 0;
        if (EVP_PKEY_get_group_name(key, name, sizeof name, &length) != 1) {
            ossl::clear_errors();
            return KeyKind::Other;
        }
        int nid = OBJ_sn2nid(name);
        if (nid == NID_X9_62_prime256v1) return KeyKind::EcP256;
        if (nid == NID_secp384r1) return KeyKind::EcP384;
    }
    return KeyKind::Other;
}

error::Result<Bytes, std::string> sign_input(EVP_PKEY* key, Algorithm alg, std::string_view input) {
    if (is_hmac(alg)) return error::fail(std::string("HMAC algorithms sign with a shared secret, not a key pair"));
    ossl::clear_errors();
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || !init(ctx.get(), key, alg, true)) return error::fail(ossl::error_text("cannot start signing"));
    auto data = crypto::bytes_of(input);
    std::size_t length = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
        return error::fail(ossl::error_text("cannot size the signature"));
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1)
        return error::fail(ossl::error_text("the signer failed"));
    signature.resize(length);
    if (!is_ecdsa(alg)) return signature;
    auto raw = ecdsa_der_to_raw(signature, ec_size(alg));
    crypto::wipe(signature);
    return raw;
}

bool verify_input(EVP_PKEY* key, Algorithm alg, std::string_view input, ByteView signature) {
    if (is_hmac(alg) || kind_of(key) != key_kind_for(alg)) return false;
    Bytes der;
    if (is_ecdsa(alg)) {
        auto converted = ecdsa_raw_to_der(signature, ec_size(alg));
        if (!converted) return false;
        der = std::move(converted.value());
        signature = der;
    }
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    auto data = crypto::bytes_of(input);
    bool valid = ctx && init(ctx.get(), key, alg, false) &&
                 EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    ossl::clear_errors();
    return valid;
}

bool verify_hmac(ByteView secret, Algorithm alg, std::string_view input, ByteView signature) {
    if (!is_hmac(alg)) return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    auto data = crypto::bytes_of(input);
    const char* digest = EVP_MD_get0_name(md_of(alg));
    // A zero-length key still needs a valid pointer.
    static const unsigned char none = 0;
    bool made = EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, secret.empty() ? &none : secret.data(),
                          secret.size(), data.data(), data.size(), mac, sizeof mac, &length) != nullptr;
    bool valid = made && length == signature.size() && CRYPTO_memcmp(mac, signature.data(), length) == 0;
    OPENSSL_cleanse(mac, sizeof mac);
    ossl::clear_errors();
    return valid;
}

error::Result<Bytes, std::string> ecdsa_der_to_raw(ByteView der, std::size_t size) {
    const unsigned char* p = der.data();
    ossl::EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig || p != der.data() + der.size()) {
        ossl::clear_errors();
        return error::fail(std::string("the ECDSA signature is not DER"));
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    Bytes raw(2 * size);
    if (BN_bn2binpad(r, raw.data(), static_cast<int>(size)) < 0 ||
        BN_bn2binpad(s, raw.data() + size, static_cast<int>(size)) < 0)
        return error::fail(std::string("the ECDSA signature is larger than its curve"));
    return raw;
}

error::Result<Bytes, std::string> ecdsa_raw_to_der(ByteView raw, std::size_t size) {
    if (raw.size() != 2 * size)
        return error::fail("the ECDSA signature has " + std::to_string(raw.size()) + " bytes, not " +
                           std::to_string(2 * size));
    ossl::EcdsaSig sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw.data(), static_cast<int>(size), nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + size, static_cast<int>(size), nullptr);
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return error::fail(ossl::error_text("cannot build the ECDSA signature"));
    }
    int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (length <= 0) return error::fail(ossl::error_text("cannot encode the ECDSA signature"));
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(sig.get(), &out);
    return der;
}

}  // namespace jose
