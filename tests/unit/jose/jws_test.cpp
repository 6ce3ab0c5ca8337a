/*
 * Signs compact tokens with test PEM keys and verifies them with the matching public JWKs, then
 * holds the same functions to published RFC examples. sign_compact joins header, claims and
 * signature as Base64url parts; verify_compact checks the algorithm and the signature before it
 * parses the claims. The lower-level sign_input and verify_input work on plain bytes, which lets
 * examples that are not tokens be tested. The last tests cover the two ECDSA signature formats and
 * the strict reading of headers.
 */
#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "jose/header.hpp"
#include "jose/jws.hpp"
#include "jose/signature.hpp"
#include "test_keys.hpp"

namespace {

using jose::Algorithm;

// A failed read is recorded and an empty Jwk is returned, because GoogleTest's ASSERT macros
// cannot be used in a function that returns a value.
jose::Jwk jwk_of(const nlohmann::json& value) {
    auto jwk = jose::read_jwk(value);
    EXPECT_TRUE(jwk) << jwk.error();
    return jwk ? *jwk : jose::Jwk{};
}

// The key passes through its public JWK form, so verification works from what a provider would
// publish and not from the private key.
jose::Jwk public_jwk_of(const std::string& kind) {
    auto key = jose::PrivateKey::read_pem(test_keys::pem(kind));
    return jwk_of(*jose::public_jwk(*key));
}

// The claims come back through dump(), which writes the keys sorted and without blanks. Claims in
// these tests must be written that way to compare equal, as "aud" before "sub" is.
std::string verified(std::string_view token, const jose::Jwk& key, Algorithm alg) {
    auto claims = jose::verify_compact(token, key, alg);
    return claims ? "ok " + claims->dump() : claims.error();
}

std::string header_for(Algorithm alg) { return R"({"typ":"JWT","alg":")" + std::string(jose::name_of(alg)) + "\"}"; }

struct Signer {
    Algorithm alg;
    const char* kind;
};
// The HS algorithms are absent because sign_compact takes a private key and refuses them.
const Signer signers[] = {
    {Algorithm::RS256, "RSA"},   {Algorithm::RS384, "RSA"},   {Algorithm::RS512, "RSA"},
    {Algorithm::PS256, "RSA"},   {Algorithm::PS384, "RSA"},   {Algorithm::PS512, "RSA"},
    {Algorithm::ES256, "P-256"}, {Algorithm::ES384, "P-384"}, {Algorithm::EdDSA, "ED25519"},
};

TEST(Jws, SignsAndVerifiesWithEveryAlgorithm) {
    const std::string claims = R"({"aud":"c","sub":"s"})";
    for (const auto& s : signers) {
        auto name = std::string(jose::name_of(s.alg));
        auto token = jose::sign_compact(s.alg, header_for(s.alg), claims, test_keys::pem(s.kind));
        ASSERT_TRUE(token) << name << ": " << token.error();
        auto parts = *token;
        // The header is encoded byte for byte as it was passed in, with "typ" still before "alg".
        EXPECT_EQ(parts.substr(0, parts.find('.')), crypto::base64::encode_url(header_for(s.alg)));
        auto key = public_jwk_of(s.kind);
        EXPECT_EQ(verified(*token, key, s.alg), "ok " + claims) << name;

        // A changed claims part or signature no longer verifies.
        std::string tampered_claims = *token;
        // This is the second character of the claims part. Flipping its lowest bit turns the "y"
        // of "eyJh" into "x", which is still Base64url, so the signature is what fails and not the
        // decoding.
        tampered_claims[parts.find('.') + 2] ^= 1;
        EXPECT_EQ(verified(tampered_claims, key, s.alg), "InvalidSignature") << name;
        std::string tampered_signature = *token;
        // The last character can carry unused bits: a 64-byte signature takes 86 characters, and
        // the final one holds only two bits of data. The third from the end holds six, so changing
        // it surely changes a byte of the signature.
        char& last = tampered_signature[tampered_signature.size() - 3];
        last = last == 'A' ? 'B' : 'A';
        EXPECT_EQ(verified(tampered_signature, key, s.alg), "InvalidSignature") << name;
    }
    auto token = jose::sign_compact(Algorithm::ES256, header_for(Algorithm::ES256), "{}", test_keys::pem("P-256"));
    ASSERT_TRUE(token);
    auto signature = crypto::base64::decode_url(token->substr(token->rfind('.') + 1));
    EXPECT_EQ(signature->size(), 64u);  // raw R||S, not DER
}

TEST(Jws, RefusesAlgorithmsThatDoNotFitTheKey) {
    auto rsa = public_jwk_of("RSA");
    auto p256 = public_jwk_of("P-256");
    auto rs256 = *jose::sign_compact(Algorithm::RS256, header_for(Algorithm::RS256), "{}", test_keys::pem("RSA"));
    auto es256 = *jose::sign_compact(Algorithm::ES256, header_for(Algorithm::ES256), "{}", test_keys::pem("P-256"));
    EXPECT_EQ(verified(rs256, p256, Algorithm::RS256), "InvalidAlgorithm");  // EC key for an RSA alg
    EXPECT_EQ(verified(rs256, rsa, Algorithm::PS256), "InvalidAlgorithm");   // header names another alg
    EXPECT_EQ(verified(es256, p256, Algorithm::ES384), "InvalidAlgorithm");  // P-256 key is not for ES384
    EXPECT_EQ(verified(es256, rsa, Algorithm::HS256), "InvalidAlgorithm");   // no HMAC with an RSA key
    // The same token passes with its own key and algorithm, so the refusals above come from the
    // mismatch alone.
    EXPECT_EQ(verified(rs256, rsa, Algorithm::RS256), "ok {}");

    auto hs = jose::sign_compact(Algorithm::HS256, R"({"alg":"HS256"})", "{}", test_keys::pem("RSA"));
    ASSERT_FALSE(hs);
    EXPECT_EQ(hs.error(), "HS256 signs with a shared secret, not a private key: use an RS, PS or ES algorithm");
    auto misfit = jose::sign_compact(Algorithm::ES256, header_for(Algorithm::ES256), "{}", test_keys::pem("RSA"));
    ASSERT_FALSE(misfit);
    EXPECT_EQ(misfit.error(), "the private key does not fit ES256: it is an RSA key, not an EC P-256 key");
}

TEST(Jws, RefusesMalformedTokens) {
    auto rsa = public_jwk_of("RSA");
    auto token = *jose::sign_compact(Algorithm::RS256, header_for(Algorithm::RS256), "{}", test_keys::pem("RSA"));
    std::string not_compact = "the token is not three Base64url parts joined by \".\"";
    // One part too many gives four and the next line leaves two; both are refused with the same
    // text.
    EXPECT_EQ(verified(token + ".x", rsa, Algorithm::RS256), not_compact);
    EXPECT_EQ(verified(token.substr(0, token.rfind('.')), rsa, Algorithm::RS256), not_compact);
    // Padding is not accepted, and the error names the part concerned. Searching with rfind from
    // position 0 tests only whether the text starts with the phrase.
    EXPECT_EQ(verified(token + "=", rsa, Algorithm::RS256).rfind("the signature is not Base64url: ", 0), 0u);
}

// RFC 7515 appendix A.1: HS256 with an oct key.
constexpr std::string_view rfc7515_claims =
    "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ";

TEST(Jws, VerifiesTheRfc7515Hs256Example) {
    auto oct =
        jwk_of({{"kty", "oct"},
                {"k", "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow"}});
    std::string hs256 = "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9." + std::string(rfc7515_claims) +
                        ".dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // This is the parsed claims written out again with sorted keys, not the text that was signed.
    // The signature covers the token's own characters, so it must be checked against those and
    // never against a new dump.
    std::string claims = R"(ok {"exp":1300819380,"http://example.com/is_root":true,"iss":"joe"})";
    EXPECT_EQ(verified(hs256, oct, Algorithm::HS256), claims);
    // The key would serve for HMAC, but the token's header names HS256, so asking for HS384 is
    // refused.
    EXPECT_EQ(verified(hs256, oct, Algorithm::HS384), "InvalidAlgorithm");
    EXPECT_EQ(verified(hs256, public_jwk_of("RSA"), Algorithm::HS256), "InvalidAlgorithm");
}

// Takes two digits for each byte: "60FE" becomes 0x60, 0xFE. An odd last digit is left out, and
// empty input gives no bytes.
crypto::Bytes from_hex(std::string_view hex) {
    crypto::Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// RFC 6979 appendix A.2.5: P-256, SHA-256, message "sample"; JWS carries r||s.
TEST(Jws, VerifiesAnRfc6979P256Signature) {
    auto ec = jwk_of(
        {{"kty", "EC"},
         {"crv", "P-256"},
         {"x",
          crypto::base64::encode_url(from_hex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"))},
         {"y",
          crypto::base64::encode_url(from_hex("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"))}});
    auto signature = from_hex(
        "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
        "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
    // "sample" is a bare message and not a header and claims joined by a dot, so it goes to
    // verify_input directly.
    EXPECT_TRUE(jose::verify_input(ec.public_key.get(), Algorithm::ES256, "sample", signature));
    EXPECT_FALSE(jose::verify_input(ec.public_key.get(), Algorithm::ES256, "samplf", signature));
    EXPECT_FALSE(jose::verify_input(ec.public_key.get(), Algorithm::ES384, "sample", signature));
    // Byte 63 is the last byte of s, as r fills bytes 0 to 31 and s bytes 32 to 63.
    signature[63] ^= 1;
    EXPECT_FALSE(jose::verify_input(ec.public_key.get(), Algorithm::ES256, "sample", signature));
}

// RFC 8037 appendix A.4: Ed25519 signatures are deterministic.
TEST(Jws, MatchesTheRfc8037Ed25519Example) {
    auto d = crypto::base64::decode_url("nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A");
    EVP_PKEY* raw = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, d->data(), d->size());
    ASSERT_NE(raw, nullptr);
    std::string input = "eyJhbGciOiJFZERTQSJ9.RXhhbXBsZSBvZiBFZDI1NTE5IHNpZ25pbmc";
    std::string signature = "hgyY0il_MGCjP0JzlnLWG1PPOt7-09PGcvMg3AIbQR6dWbhijcNR4ki4iylGjg5BhVsPt9g7sVvpAr_MuM0KAg";
    auto made = jose::sign_input(raw, Algorithm::EdDSA, input);
    // The test owns this key. Freeing it before the assertion avoids a leak, since a failed ASSERT
    // returns from the test at once.
    EVP_PKEY_free(raw);
    ASSERT_TRUE(made);
    EXPECT_EQ(crypto::base64::encode_url(*made), signature);

    // Built from the public x alone, so the check does not depend on the private key used above.
    auto okp = jwk_of({{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"}});
    EXPECT_TRUE(jose::verify_input(okp.public_key.get(), Algorithm::EdDSA, input, *made));
    // The example's payload is text, not JSON: the signature passes, the claims do not.
    EXPECT_EQ(verified(input + "." + signature, okp, Algorithm::EdDSA).rfind("the claims are not JSON: ", 0), 0u);
    // The extra character changes the signed input, so this stops at the signature and never gets
    // to the claims.
    EXPECT_EQ(verified(input + "x." + signature, okp, Algorithm::EdDSA), "InvalidSignature");
}

TEST(Jws, EcdsaSignaturesConvertBetweenRawAndDer) {
    crypto::Bytes raw(64, 0);
    raw[31] = 1;     // r = 1
    raw[63] = 0x80;  // s = 128: DER needs a leading zero
    auto der = jose::ecdsa_raw_to_der(raw, 32);
    ASSERT_TRUE(der);
    // 30 07 opens a sequence of seven bytes, 02 01 01 is r and 02 02 00 80 is s. Without the 00,
    // the top bit of 80 would make s negative. The way back drops that zero and pads both numbers
    // to 32 bytes again.
    EXPECT_EQ(*der, (crypto::Bytes{0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x80}));
    EXPECT_EQ(*jose::ecdsa_der_to_raw(*der, 32), raw);
    EXPECT_EQ(jose::ecdsa_raw_to_der(crypto::Bytes(63), 32).error(), "the ECDSA signature has 63 bytes, not 64");
    // The sequence announces one byte of content but none follows.
    EXPECT_FALSE(jose::ecdsa_der_to_raw(crypto::Bytes{0x30, 0x01}, 32));
}

// Wraps the header in a token of three parts, which read_header requires. It does not verify the
// signature, so "sig" is enough.
std::string header_error(std::string_view header_json) {
    std::string token = crypto::base64::encode_url(header_json) + ".e30.sig";
    auto header = jose::read_header(token);
    return header ? "ok " + std::string(jose::name_of(header->alg)) + " kid " + header->kid.value_or("-")
                  : header.error();
}

TEST(JoseHeader, ReadsStrictly) {
    // Columns count from 1 and point to where the reader noticed the problem: the closing quote of
    // "none" is character 13, and a missing alg is only known at the closing brace. A repeated alg
    // is refused at the second name, so a header cannot name two algorithms and leave the choice
    // to the parser.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"alg":"RS256","kid":"k1","typ":"JWT"})", "ok RS256 kid k1"},
        {R"({"alg":"EdDSA","x-extra":1})", "ok EdDSA kid -"},
        {R"({"alg":"none"})",
         "the JOSE header is not valid: unknown variant `none`, expected one of `HS256`, `HS384`, `HS512`, `ES256`, "
         "`ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA` at line 1 column 13"},
        {R"({"alg":"rs256"})",
         "the JOSE header is not valid: unknown variant `rs256`, expected one of `HS256`, `HS384`, `HS512`, `ES256`, "
         "`ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA` at line 1 column 14"},
        {R"({"typ":"JWT"})", "the JOSE header is not valid: missing field `alg` at line 1 column 13"},
        {R"({"alg":"RS256","alg":"none"})", "the JOSE header is not valid: duplicate field `alg` at line 1 column 20"},
        {R"({"alg":"RS256","kid":5})",
         "the JOSE header is not valid: invalid type: integer `5`, expected a string at line 1 column 22"},
        {R"({"alg":"RS256","crit":["exp"]})",
         "the JOSE header names critical extensions (crit), which are not supported"},
        {R"("RS256")",
         "the JOSE header is not valid: invalid type: string \"RS256\", expected struct Header at line 1 column 7"},
    };
    for (auto [json, expected] : cases) EXPECT_EQ(header_error(json), expected) << json;
    // The offset counts from 0 within the header part, unlike the JSON columns above.
    EXPECT_EQ(jose::read_header("e30=.e30.x").error(),
              "the JOSE header is not Base64url: invalid character '=' at offset 3");
    EXPECT_EQ(jose::read_header("e30.e30").error(), "the token is not three Base64url parts joined by \".\"");
}

}  // namespace
