#include <gtest/gtest.h>

#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "test_keys.hpp"

namespace {

using jose::Algorithm;
using jose::PrivateKey;

std::string read_error(const std::string& pem, Algorithm alg) {
    auto key = PrivateKey::read_pem_for(pem, alg);
    return key ? "ok" : key.error();
}

TEST(PrivateKeyPem, ReadsEachKindInPkcs8AndTheOlderForms) {
    struct Case {
        const char* kind;
        Algorithm alg;
        const char* older;  // the type-specific encoding: PKCS#1, SEC 1
    };
    const Case cases[] = {
        {"RSA", Algorithm::RS256, "type-specific"},
        {"P-256", Algorithm::ES256, "type-specific"},
        {"P-384", Algorithm::ES384, "type-specific"},
        {"ED25519", Algorithm::EdDSA, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error(test_keys::pem(c.kind), c.alg), "ok") << c.kind;
        if (c.older) {
            std::string older = test_keys::pem_of(test_keys::key(c.kind), c.older);
            EXPECT_EQ(older.find("BEGIN PRIVATE KEY"), std::string::npos);
            EXPECT_EQ(read_error(older, c.alg), "ok") << older;
        }
    }
}

TEST(PrivateKeyPem, RefusesKeysThatDoNotFit) {
    struct Case {
        std::string pem;
        Algorithm alg;
        std::string_view error;
    };
    const Case cases[] = {
        {test_keys::pem("RSA"), Algorithm::ES256, "it is an RSA key, not an EC P-256 key"},
        {test_keys::pem("P-256"), Algorithm::ES384, "it is an EC P-256 key, not an EC P-384 key"},
        {test_keys::pem("P-384"), Algorithm::ES256, "it is an EC P-384 key, not an EC P-256 key"},
        {test_keys::pem("P-521"), Algorithm::ES256, "it is a key of another kind, not an EC P-256 key"},
        {test_keys::pem("ED448"), Algorithm::EdDSA, "it is a key of another kind, not an Ed25519 key"},
        {test_keys::pem("ED25519"), Algorithm::PS256, "it is an Ed25519 key, not an RSA key"},
        {test_keys::pem("RSA1024"), Algorithm::RS256, "the RSA key has 1024 bits: at least 2048 are needed"},
        {test_keys::public_pem("RSA"), Algorithm::RS256, "it holds no private key"},
        {"not a key", Algorithm::RS256, "it is not PEM text (-----BEGIN PRIVATE KEY-----)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.pem, c.alg), c.error) << c.pem;
    EXPECT_EQ(read_error("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", Algorithm::RS256)
                  .rfind("it does not read as a private key: ", 0),
              0u);
}

// An encrypted key must fail at once: the PEM reader's default would ask on the terminal.
TEST(PrivateKeyPem, RefusesAnEncryptedKeyWithoutAsking) {
    for (const char* kind : {"RSA", "P-256"}) {
        std::string pem = test_keys::encrypted_pem(kind);
        ASSERT_NE(pem.find("ENCRYPTED"), std::string::npos);
        EXPECT_EQ(read_error(pem, Algorithm::RS256), "it is encrypted with a passphrase: enter it without one");
    }
    auto signed_ = jose::sign_compact(Algorithm::RS256, R"({"alg":"RS256"})", "{}", test_keys::encrypted_pem("RSA"));
    ASSERT_FALSE(signed_);
    EXPECT_EQ(signed_.error(),
              "the private key does not fit RS256: it is encrypted with a passphrase: enter it without one");
}

TEST(PrivateKeyPem, GivesThePublicJwk) {
    auto key = PrivateKey::read_pem(test_keys::pem("P-256"));
    ASSERT_TRUE(key);
    auto jwk = jose::public_jwk(*key, "k1");
    ASSERT_TRUE(jwk);
    EXPECT_EQ((*jwk)["kty"], "EC");
    EXPECT_EQ((*jwk)["crv"], "P-256");
    EXPECT_EQ((*jwk)["x"].get<std::string>().size(), 43u);
    EXPECT_EQ((*jwk)["kid"], "k1");
    EXPECT_FALSE(jwk->contains("d"));
    auto rsa = PrivateKey::read_pem(test_keys::pem("RSA"));
    ASSERT_TRUE(rsa);
    EXPECT_EQ((*jose::public_jwk(*rsa))["e"], "AQAB");
    auto other = PrivateKey::read_pem(test_keys::pem("P-521"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(jose::public_jwk(*other));
}

}  // namespace
