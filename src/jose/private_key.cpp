#include "jose/private_key.hpp"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include "crypto/base64.hpp"
#include "crypto/openssl.hpp"
#include "jose/signature.hpp"

namespace jose {

namespace ossl = crypto::ossl;

namespace {

// Far above any key's PEM text, and within what the PEM reader can take.
constexpr std::size_t max_pem_size = 1 << 20;

// Called by the PEM reader in place of the terminal prompt: it notes that a
// passphrase was wanted and gives none.
int refuse_passphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

std::string unreadable(std::string_view pem, bool passphrase_asked) {
    if (passphrase_asked) return "it is encrypted with a passphrase: enter it without one";
    if (pem.find("-----BEGIN") == std::string_view::npos) return "it is not PEM text (-----BEGIN PRIVATE KEY-----)";
    if (pem.find("PRIVATE KEY-----") == std::string_view::npos) return "it holds no private key";
    return "it does not read as a private key: " + ossl::error_text("malformed PEM");
}

std::string bignum_text(const EVP_PKEY* key, const char* name, std::size_t pad = 0) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    ossl::Bignum number(raw);
    std::size_t size = pad ? pad : static_cast<std::size_t>(BN_num_bytes(raw));
    crypto::Bytes bytes(size);
    if (BN_bn2binpad(raw, bytes.data(), static_cast<int>(size)) < 0) return {};
    return crypto::base64::encode_url(bytes);
}

}  // namespace

error::Result<PrivateKey, std::string> PrivateKey::read_pem(std::string_view pem) {
    if (pem.size() > max_pem_size) return error::fail(std::string("it is too large for a PEM key"));
    ossl::clear_errors();
    ossl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return error::fail(ossl::error_text("out of memory"));
    bool asked = false;
    EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, &asked);
    if (!raw) return error::fail(unreadable(pem, asked));
    ossl::clear_errors();
    std::shared_ptr<EVP_PKEY> key(raw, EVP_PKEY_free);
    KeyKind kind = kind_of(raw);
    if (kind == KeyKind::Rsa && EVP_PKEY_get_bits(raw) < min_rsa_bits)
        return error::fail("the RSA key has " + std::to_string(EVP_PKEY_get_bits(raw)) + " bits: at least " +
                           std::to_string(min_rsa_bits) + " are needed");
    return PrivateKey(std::move(key), kind);
}

error::Result<PrivateKey, std::string> PrivateKey::read_pem_for(std::string_view pem, Algorithm alg) {
    auto key = read_pem(pem);
    if (!key) return key;
    KeyKind wanted = key_kind_for(alg);
    if (key->kind() != wanted)
        return error::fail("it is " + std::string(describe(key->kind())) + ", not " + std::string(describe(wanted)));
    return key;
}

std::optional<nlohmann::json> public_jwk(const PrivateKey& key, std::optional<std::string> kid) {
    const EVP_PKEY* pkey = key.handle();
    nlohmann::json jwk;
    switch (key.kind()) {
        case KeyKind::Rsa:
            jwk = {{"kty", "RSA"},
                   {"n", bignum_text(pkey, OSSL_PKEY_PARAM_RSA_N)},
                   {"e", bignum_text(pkey, OSSL_PKEY_PARAM_RSA_E)}};
            break;
        case KeyKind::EcP256:
        case KeyKind::EcP384: {
            std::size_t size = key.kind() == KeyKind::EcP256 ? 32 : 48;
            jwk = {{"kty", "EC"},
                   {"crv", key.kind() == KeyKind::EcP256 ? "P-256" : "P-384"},
                   {"x", bignum_text(pkey, OSSL_PKEY_PARAM_EC_PUB_X, size)},
                   {"y", bignum_text(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, size)}};
            break;
        }
        case KeyKind::Ed25519: {
            crypto::Bytes x(32);
            std::size_t length = x.size();
            if (EVP_PKEY_get_raw_public_key(pkey, x.data(), &length) != 1) return std::nullopt;
            jwk = {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", crypto::base64::encode_url(x)}};
            break;
        }
        case KeyKind::Oct:
        case KeyKind::Other: return std::nullopt;
    }
    if (kid) jwk["kid"] = *kid;
    return jwk;
}

}  // namespace jose
