#include <gtest/gtest.h>

#include <string>

#include "crypto/base64.hpp"
#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "protocol/assertion.hpp"
#include "steps/perform.hpp"
#include "test_keys.hpp"

namespace {

using protocol::assertion::sign_assertion;

constexpr std::int64_t now = 1'700'000'000;

std::string part_text(const std::string& token, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
    auto decoded = crypto::base64::decode_url(token.substr(start, token.find('.', start) - start));
    EXPECT_TRUE(decoded) << token;
    return decoded ? std::string(crypto::text_of(*decoded)) : std::string();
}

std::string header_of(const std::string& token) { return part_text(token, 0); }

// The claims once the signature has been checked with the key's public half.
nlohmann::json verified(const std::string& token, const std::string& kind, jose::Algorithm alg) {
    auto key = jose::PrivateKey::read_pem(test_keys::pem(kind));
    auto jwk = jose::read_jwk(*jose::public_jwk(*key));
    auto claims = jose::verify_compact(token, *jwk, alg);
    EXPECT_TRUE(claims) << claims.error();
    return claims ? *claims : nlohmann::json();
}

model::RunConfig config_with(std::string header, std::string claims) {
    model::RunConfig config;
    config.client.client_id = "client-1";
    config.endpoints.token_endpoint = "https://op.example/token";
    config.client.assertion_header = std::move(header);
    config.client.assertion_claims = std::move(claims);
    return config;
}

steps::backchannel::Credentials credentials_with(std::string header, std::string claims,
                                                 const std::string& kind = "RSA") {
    steps::backchannel::Credentials credentials;
    credentials.config = config_with(std::move(header), std::move(claims));
    credentials.private_key = crypto::SecretString(test_keys::pem(kind));
    credentials.now = now;
    return credentials;
}

TEST(SignAssertion, SignsWithEveryAlgorithmOfTheTable) {
    struct Case {
        const char* alg;
        jose::Algorithm verify_as;
        const char* kind;
    };
    const Case cases[] = {
        {"RS256", jose::Algorithm::RS256, "RSA"},     {"RS384", jose::Algorithm::RS384, "RSA"},
        {"RS512", jose::Algorithm::RS512, "RSA"},     {"PS256", jose::Algorithm::PS256, "RSA"},
        {"PS384", jose::Algorithm::PS384, "RSA"},     {"PS512", jose::Algorithm::PS512, "RSA"},
        {"ES256", jose::Algorithm::ES256, "P-256"},   {"ES384", jose::Algorithm::ES384, "P-384"},
        {"EdDSA", jose::Algorithm::EdDSA, "ED25519"},
    };
    const nlohmann::json claims = {{"sub", "s"}, {"aud", "a"}};
    for (const auto& c : cases) {
        auto token = sign_assertion(R"({"alg":")" + std::string(c.alg) + "\"}", claims, test_keys::pem(c.kind));
        ASSERT_TRUE(token) << c.alg << ": " << token.error();
        EXPECT_EQ(header_of(*token), R"({"alg":")" + std::string(c.alg) + "\"}");
        EXPECT_EQ(verified(*token, c.kind, c.verify_as), claims) << c.alg;
    }
}

TEST(SignAssertion, WritesTheProtectedHeaderAsTypAlgKid) {
    struct Case {
        const char* header;
        const char* written;
    };
    const Case cases[] = {
        // Blank: the default header, RS256 with typ JWT.
        {"", R"({"typ":"JWT","alg":"RS256"})"},
        {" \n\t ", R"({"typ":"JWT","alg":"RS256"})"},
        {R"({"alg":"RS256"})", R"({"alg":"RS256"})"},
        {R"({"kid":"k1","alg":"RS256","typ":"at+jwt"})", R"({"typ":"at+jwt","alg":"RS256","kid":"k1"})"},
        // A typ or kid that is not a string is left out.
        {R"({"kid":7,"alg":"RS256","typ":null})", R"({"alg":"RS256"})"},
        {"  {\"alg\" : \"PS256\"}  ", R"({"alg":"PS256"})"},
    };
    for (const auto& c : cases) {
        auto token = sign_assertion(c.header, nlohmann::json::object(), test_keys::pem("RSA"));
        ASSERT_TRUE(token) << c.header << ": " << token.error();
        EXPECT_EQ(header_of(*token), c.written) << c.header;
    }
    EXPECT_EQ(protocol::assertion::default_header.size(), 36u);
    EXPECT_EQ(protocol::assertion::default_header, "{\n  \"alg\": \"RS256\",\n  \"typ\": \"JWT\"\n}");
}

TEST(SignAssertion, WritesClaimsCompactWithMembersInByteOrder) {
    auto claims = nlohmann::json::parse(R"({"z":1,"b":{"y":[{"q":1,"p":2}],"a":"\u00e9"},"B":true})");
    auto token = sign_assertion("", claims, test_keys::pem("RSA"));
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(part_text(*token, 1), "{\"B\":true,\"b\":{\"a\":\"\xC3\xA9\",\"y\":[{\"p\":2,\"q\":1}]},\"z\":1}");
}

TEST(SignAssertion, RefusesHeadersAndKeysItCannotSignWith) {
    struct Case {
        std::string header;
        std::string key;
        std::string error;
        bool whole = true;  // else the key reader's own words follow
    };
    const std::string rsa = test_keys::pem("RSA");
    const Case cases[] = {
        {"{", rsa, "the header is not valid JSON: EOF while parsing an object at line 1 column 1"},
        {"alg", rsa, "the header is not valid JSON: expected value at line 1 column 1"},
        {R"(["alg"])", rsa, "the header must be a JSON object"},
        {R"("RS256")", rsa, "the header must be a JSON object"},
        {R"({"alg":"RS256","cty":"JWT"})", rsa, "the header field \"cty\" is not supported: alg, typ and kid are"},
        {R"({"x5t":"a","cty":"b","alg":"RS256"})", rsa,
         "the header field \"cty\" is not supported: alg, typ and kid are"},
        {R"({"typ":"JWT"})", rsa, "the header has no alg"},
        {R"({"alg":256})", rsa, "the header has no alg"},
        {R"({"alg":null})", rsa, "the header has no alg"},
        {R"({"alg":"rs256"})", rsa, "\"rs256\" is not a signing algorithm Quorvelle knows"},
        {R"({"alg":"none"})", rsa, "\"none\" is not a signing algorithm Quorvelle knows"},
        {R"({"alg":"ES512"})", rsa, "\"ES512\" is not a signing algorithm Quorvelle knows"},
        {R"({"alg":"HS256"})", rsa,
         "HS256 signs with a shared secret, not a private key: use an RS, PS or ES algorithm"},
        {R"({"alg":"HS512"})", rsa,
         "HS512 signs with a shared secret, not a private key: use an RS, PS or ES algorithm"},
        {R"({"alg":"ES256"})", rsa, "the private key does not fit ES256: it is an RSA key, not an EC P-256 key"},
        {R"({"alg":"ES384"})", test_keys::pem("P-256"),
         "the private key does not fit ES384: it is an EC P-256 key, not an EC P-384 key"},
        {R"({"alg":"EdDSA"})", test_keys::pem("ED448"), "the private key does not fit EdDSA: ", false},
        {R"({"alg":"RS256"})", test_keys::pem("RSA1024"),
         "the private key does not fit RS256: the RSA key has 1024 bits", false},
        {"", "not a key", "the private key does not fit RS256: it is not PEM text (-----BEGIN PRIVATE KEY-----)"},
        {"", test_keys::encrypted_pem("RSA"),
         "the private key does not fit RS256: it is encrypted with a passphrase: enter it without one"},
    };
    for (const auto& c : cases) {
        auto token = sign_assertion(c.header, nlohmann::json::object(), c.key);
        ASSERT_FALSE(token) << c.header;
        if (c.whole)
            EXPECT_EQ(token.error(), c.error) << c.header;
        else
            EXPECT_TRUE(token.error().starts_with(c.error)) << c.header << ": " << token.error();
    }
}

TEST(SignStep, NeedsThePrivateKey) {
    auto credentials = credentials_with("", "");
    credentials.private_key.reset();
    auto token = steps::sign(credentials);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(),
              "the private key is not entered: it is held in memory only, so enter it on the project's page, or "
              "the setup's for one of its own (again after each start)");
}

TEST(SignStep, BlankClaimsAreMadeFromTheRun) {
    for (const char* blank : {"", "  \n ", "\xC2\xA0\xE3\x80\x80"}) {
        auto token = steps::sign(credentials_with("", blank));
        ASSERT_TRUE(token) << token.error();
        auto claims = verified(*token, "RSA", jose::Algorithm::RS256);
        std::vector<std::string> names;
        for (const auto& [name, value] : claims.items()) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"aud", "exp", "iat", "iss", "jti", "sub"}));
        EXPECT_EQ(claims["iss"], "client-1");
        EXPECT_EQ(claims["sub"], "client-1");
        EXPECT_EQ(claims["aud"], "https://op.example/token");
        EXPECT_EQ(claims["iat"], now);
        EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 300);
        EXPECT_EQ(claims["jti"].get<std::string>().size(), 16u);
    }
}

TEST(SignStep, KeepsWhatTheClaimsBringAndAddsTheRest) {
    struct Case {
        const char* claims;
        const char* expected;  // without jti, which is random when added
    };
    const Case cases[] = {
        {R"({"exp":5})", R"({"exp":5,"iat":1700000000})"},
        {R"({"jti":7,"sub":"x"})", R"({"exp":1700000300,"iat":1700000000,"jti":7,"sub":"x"})"},
        // exp counts from now, not from the claims' own iat.
        {R"({"iat":100})", R"({"exp":1700000300,"iat":100})"},
        {R"({"iat":null,"exp":"later"})", R"({"exp":"later","iat":null})"},
        {" \u3000{\"aud\":[\"a\",\"b\"]}\n", R"({"aud":["a","b"],"exp":1700000300,"iat":1700000000})"},
    };
    for (const auto& c : cases) {
        auto token = steps::sign(credentials_with("", c.claims));
        ASSERT_TRUE(token) << c.claims << ": " << token.error();
        auto claims = verified(*token, "RSA", jose::Algorithm::RS256);
        auto expected = nlohmann::json::parse(c.expected);
        if (!expected.contains("jti")) {
            ASSERT_TRUE(claims["jti"].is_string()) << c.claims;
            EXPECT_EQ(claims["jti"].get<std::string>().size(), 16u);
            claims.erase("jti");
        }
        EXPECT_EQ(claims, expected) << c.claims;
    }
}

TEST(SignStep, RefusesClaimsThatAreNotAJsonObject) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1,2]", "the claims must be a JSON object"},
        {"\"sub\"", "the claims must be a JSON object"},
        {"{", "the claims are not valid JSON: EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1} x", "the claims are not valid JSON: trailing characters at line 1 column 9"},
    };
    for (auto [text, error] : cases) {
        auto token = steps::sign(credentials_with("", text));
        ASSERT_FALSE(token) << text;
        EXPECT_EQ(token.error(), error);
    }
    // A header fault comes through the signing as it is.
    auto token = steps::sign(credentials_with(R"({"alg":"HS256"})", ""));
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "HS256 signs with a shared secret, not a private key: use an RS, PS or ES algorithm");
}

TEST(ClientAssertion, LivesSixtySecondsForTheTokenEndpoint) {
    // The claims text of the configuration plays no part.
    auto config = config_with(R"({"alg":"ES256","kid":"key-1"})", R"({"aud":"elsewhere","exp":5})");
    auto token = protocol::assertion::client_assertion(config, test_keys::pem("P-256"), now);
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(header_of(*token), R"({"alg":"ES256","kid":"key-1"})");
    auto claims = verified(*token, "P-256", jose::Algorithm::ES256);
    EXPECT_EQ(claims["aud"], "https://op.example/token");
    EXPECT_EQ(claims["iss"], "client-1");
    EXPECT_EQ(claims["sub"], "client-1");
    EXPECT_EQ(claims["iat"], now);
    EXPECT_EQ(claims["exp"], now + 60);
    EXPECT_EQ(claims["jti"].get<std::string>().size(), 16u);
    EXPECT_EQ(claims.size(), 6u);

    auto other = protocol::assertion::client_assertion(config, test_keys::pem("P-256"), now);
    ASSERT_TRUE(other);
    EXPECT_NE(verified(*other, "P-256", jose::Algorithm::ES256)["jti"], claims["jti"]);
}

}  // namespace
