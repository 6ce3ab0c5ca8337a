/*
 * Turns JSON key sets into usable keys, chooses one for a token and checks that it fits the
 * token's algorithm. read_key_set sorts the members into keys and skipped ones with reasons, and
 * choose_key draws on both, so that a key that was refused can be explained later. check_key_alg
 * is a separate step after a key has been read. The public keys come from test PEMs, and the
 * unusable ones are written by hand or altered from those.
 */
#include <gtest/gtest.h>

#include "jose/jwk.hpp"
#include "jose/private_key.hpp"
#include "test_keys.hpp"

namespace {

using jose::Algorithm;

nlohmann::json public_jwk(const std::string& kind, const std::string& kid) {
    auto key = jose::PrivateKey::read_pem(test_keys::pem(kind));
    auto jwk = jose::public_jwk(*key, kid);
    return jwk ? *jwk : nlohmann::json();
}

// P-521 has no JWS algorithm here; build its JWK by hand from the key.
nlohmann::json p521_jwk() { return {{"kty", "EC"}, {"crv", "P-521"}, {"kid", "p521"}, {"x", "AA"}, {"y", "AA"}}; }

// Folds success and failure into one string so that both compare the same way: "kid good" for a
// key that was found, or the error text. A key without a kid shows as "-".
std::string chosen(const jose::KeySet& set, std::optional<std::string> kid) {
    auto key = jose::choose_key(set, kid);
    return key ? "kid " + (*key)->kid.value_or("-") : key.error();
}

TEST(JwkSet, SkipsKeysThatCannotBeUsedAndKeepsTheRest) {
    auto rsa = public_jwk("RSA", "good");
    auto small = rsa;
    // "AQAB" decodes to the bytes 01 00 01, the number 65537, which takes 17 bits. That is the
    // size the error reports for this modulus.
    small["n"] = "AQAB";
    small["kid"] = "small";
    // The good key stands last, after nine members that fail for different reasons, so no failure
    // may end the reading. In "off-curve" both coordinates have the full 32 bytes: x is 0 and, as
    // the final "E" sets the lowest bit, y is 1. That point is well formed but does not lie on
    // P-256.
    nlohmann::json document = {{"keys",
                                {p521_jwk(),
                                 {{"kty", "OKP"}, {"crv", "Ed448"}, {"kid", "ed448"}, {"x", "AA"}},
                                 {{"kty", "foo"}, {"kid", "foo"}},
                                 {{"kty", "RSA"}, {"kid", "no-n"}, {"e", "AQAB"}},
                                 {{"kty", "EC"},
                                  {"crv", "P-256"},
                                  {"kid", "off-curve"},
                                  {"x", std::string(43, 'A')},
                                  {"y", std::string(42, 'A') + "E"}},
                                 {{"kty", "RSA"}, {"kid", "bad-b64"}, {"n", "***"}, {"e", "AQAB"}},
                                 {{"kty", "RSA"}, {"kid", "odd-alg"}, {"alg", "ES512"}, {"n", "AQAB"}, {"e", "AQAB"}},
                                 small,
                                 "not an object",
                                 rsa}}};
    auto set = jose::read_key_set(document);
    ASSERT_EQ(set.keys.size(), 1u);
    EXPECT_EQ(set.keys[0].kind, jose::KeyKind::Rsa);

    std::vector<std::string> reasons;
    for (const auto& skipped : set.skipped) reasons.push_back(skipped.kid.value_or("-") + ": " + skipped.reason);
    // Skipped members keep the order of the document. One without a kid to read, such as the bare
    // string, is reported as "-".
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "p521: EC keys on curve \"P-521\" are not supported: only P-256 and P-384 are",
                           "ed448: OKP keys on curve \"Ed448\" are not supported: only Ed25519 is",
                           "foo: unknown variant `foo`, expected one of `EC`, `RSA`, `OKP`, `oct`",
                           "no-n: missing field `n`",
                           "off-curve: x and y are not a point on P-256",
                           "bad-b64: n is not Base64url: invalid character '*' at offset 0",
                           "odd-alg: unknown key algorithm \"ES512\"",
                           "small: the RSA key has 17 bits: at least 2048 are needed",
                           "-: invalid type: string \"not an object\", expected struct Jwk",
                       }));
    // The index is the position in the document, counted from 0: the bare string is the ninth
    // member.
    EXPECT_EQ(set.skipped[8].index, 8u);

    EXPECT_EQ(chosen(set, "good"), "kid good");
    EXPECT_EQ(chosen(set, std::nullopt), "kid good");  // the only usable key
    // A kid that belongs to a skipped key gives the reason for skipping it, which differs from the
    // answer for a kid that the set does not hold.
    EXPECT_EQ(chosen(set, "p521"),
              "the signing key with kid \"p521\" cannot be used: EC keys on curve \"P-521\" are not supported: only "
              "P-256 and P-384 are");
    EXPECT_EQ(chosen(set, "missing"), "no signing key with kid \"missing\" in the provider's key set");
}

TEST(JwkSet, ChoosesByKid) {
    auto first = public_jwk("P-256", "a");
    // The two keys share a kid but lie on different curves, so the kind tells which of them was
    // returned.
    auto duplicate = public_jwk("P-384", "a");
    nlohmann::json document = {{"keys", {first, public_jwk("ED25519", "b"), duplicate}}};
    auto set = jose::read_key_set(document);
    ASSERT_EQ(set.keys.size(), 3u);
    auto a = jose::choose_key(set, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)->kind, jose::KeyKind::EcP256);  // the first with that kid
    EXPECT_EQ((*jose::choose_key(set, "b"))->kind, jose::KeyKind::Ed25519);
    // Kids are compared with regard to case: "A" does not find "a".
    EXPECT_EQ(chosen(set, "A"), "no signing key with kid \"A\" in the provider's key set");
    // Without a kid a key is taken only when it is the single one; with 3 or 0 the choice is
    // refused instead of guessed.
    EXPECT_EQ(chosen(set, std::nullopt), "the token names no kid, and the key set has 3 signing keys to choose from");
    EXPECT_EQ(chosen(jose::read_key_set(nlohmann::json::object()), std::nullopt),
              "the token names no kid, and the key set has 0 signing keys to choose from");
    // A "keys" member that is not an array gives an empty set, not an error.
    EXPECT_TRUE(jose::read_key_set({{"keys", "none"}}).keys.empty());
}

TEST(JwkSet, KeyAlgorithmMustMatchTheToken) {
    auto rsa = public_jwk("RSA", "k");
    struct Case {
        std::optional<std::string> alg;
        std::string_view result;
    };
    // A key without an alg of its own fits. The encryption algorithms are known names, so read_jwk
    // accepts such keys and only check_key_alg refuses them; the messages write their names with
    // underscores.
    const Case cases[] = {
        {std::nullopt, "ok"},
        {"RS256", "ok"},
        {"RS384", "the token says RS256, its key is for RS384"},
        {"RSA-OAEP", "the token says RS256, its key is for RSA_OAEP"},
        {"RSA-OAEP-256", "the token says RS256, its key is for RSA_OAEP_256"},
        {"RSA1_5", "the token says RS256, its key is for RSA1_5"},
    };
    for (const auto& c : cases) {
        auto member = rsa;
        if (c.alg) member["alg"] = *c.alg;
        auto key = jose::read_jwk(member);
        ASSERT_TRUE(key) << key.error();
        auto fits = jose::check_key_alg(*key, Algorithm::RS256);
        EXPECT_EQ(fits ? "ok" : fits.error(), c.result);
    }
}

TEST(JwkSet, ReadsText) {
    auto set = jose::read_key_set_text(R"({"keys":[{"kty":"oct","k":"c2VjcmV0","kid":"h"}]})");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->keys.size(), 1u);
    EXPECT_EQ(set->keys[0].kind, jose::KeyKind::Oct);
    // The text ends after its one character, which is the column reported.
    EXPECT_EQ(jose::read_key_set_text("{").error(),
              "the key set does not parse: EOF while parsing an object at line 1 column 1");
}

}  // namespace
