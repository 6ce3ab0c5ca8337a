/*
 * Checks ID tokens with tokens made on the spot: claims are signed with a test key, its public
 * half goes into a key set, and the checks that come back are compared as lines of text.
 * good_claims, expectations and the fixed clock agree with each other, so a test starts from a
 * token that passes and changes what it is about; alter one of the three and the others must
 * follow. The signature check comes first and its failure does not stop the claim checks, which is
 * why claim_checks can cut off the first line and with can build the rest from the passing list. A
 * token that does not decode gives a single failed check instead.
 */
#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include "crypto/base64.hpp"
#include "crypto/digest.hpp"
#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "protocol/id_token.hpp"
#include "test_keys.hpp"

namespace {

using jose::Algorithm;
using nlohmann::json;
using protocol::id_token::IdTokenExpectations;

// A fixed clock in seconds, used both for the claims and for the expectations, so that details
// such as "300 s left" do not depend on when the tests run.
constexpr std::int64_t now = 1700000000;

// Gives the public half of the test key that signed_token uses for the same kind, so a token and a
// JWK made with equal kinds belong together. Both results are dereferenced at once, so kind must
// name a key that loads: RSA, P-256, P-384 or ED25519 here.
json public_jwk(const std::string& kind, std::optional<std::string> kid) {
    auto key = jose::PrivateKey::read_pem(test_keys::pem(kind));
    return *jose::public_jwk(*key, std::move(kid));
}

json key_set(std::vector<json> keys) { return json{{"keys", std::move(keys)}}; }

std::string header_json(Algorithm alg, std::optional<std::string> kid) {
    json header = {{"alg", jose::name_of(alg)}, {"typ", "JWT"}};
    // Without a kid the member is left out, not set to null, which is the case the tests without a
    // kid need.
    if (kid) header["kid"] = *kid;
    return header.dump();
}

std::string signed_token(Algorithm alg, const std::string& kind, const json& claims,
                         std::optional<std::string> kid = "k1") {
    // The header always names the algorithm that signs, so a mismatch in a test comes from the key
    // set and not from the token.
    auto token = jose::sign_compact(alg, header_json(alg, kid), claims.dump(), test_keys::pem(kind));
    EXPECT_TRUE(token) << token.error();
    // A failed signing is recorded above, and the empty token lets the test run on to its own
    // comparison instead of reading a value that is not there.
    return token ? *token : "";
}

// HMAC tokens are never signed by the program, only checked: sign them here.
std::string hmac_token(const std::string& secret, const json& claims, const std::string& kid) {
    // The MAC covers the two encoded parts with the dot between them, as JWS demands, not the JSON
    // texts. These exact characters must also open the token, so the string is built once and used
    // for both.
    std::string input = crypto::base64::encode_url(header_json(Algorithm::HS256, kid)) + "." +
                        crypto::base64::encode_url(claims.dump());
    // SHA-256 gives 32 bytes; HMAC writes the real length to size, which then bounds the view that
    // is encoded.
    unsigned char mac[32];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &size);
    return input + "." + crypto::base64::encode_url(crypto::ByteView(mac, size));
}

// Every value fits expectations(): same issuer, client and nonce, 300 s left to live and issued 5
// s ago. There is no azp and no at_hash, so tests that need them add them.
json good_claims() {
    return {{"iss", "https://op.example"}, {"aud", "client-1"}, {"sub", "alice"}, {"exp", now + 300}, {"iat", now - 5},
            {"nonce", "n-0S6_WzA2Mj"}};
}

// The nullopt stands for the access token: without one, no at_hash check is made, and the list
// ends with the nonce.
IdTokenExpectations expectations() {
    return {"https://op.example", "client-1", std::string("n-0S6_WzA2Mj"), std::nullopt, now};
}

const char* status_name(model::CheckStatus status) {
    switch (status) {
        case model::CheckStatus::Pass: return "pass";
        case model::CheckStatus::Warn: return "warn";
        // Fail leaves the switch for the return at the end, so every path returns a value without
        // a default case, and a compiler can still warn about an enumerator that is not handled.
        case model::CheckStatus::Fail: break;
    }
    return "fail";
}

// "status name: detail", so that a whole list compares at a glance.
std::vector<std::string> shown(const std::vector<model::Check>& checks) {
    std::vector<std::string> out;
    // The colon is written only when there is a detail. The function with depends on this form:
    // four letters of status, a space, the name, then perhaps a colon.
    for (const auto& check : checks)
        out.push_back(std::string(status_name(check.status)) + " " + check.name +
                      (check.detail.empty() ? "" : ": " + check.detail));
    return out;
}

// Calls the signature check alone, so claims play no part in these tests. A status other than
// Pass, a warning included, is shown as "fail".
std::string signature_of(const std::string& token, const json& keys) {
    auto check = protocol::id_token::signature_check(token, keys);
    return std::string(check.status == model::CheckStatus::Pass ? "pass " : "fail ") + check.detail;
}

TEST(IdTokenSignature, VerifiesEveryAlgorithmAgainstItsJwk) {
    // RS and PS algorithms share the RSA key, while each ES algorithm is bound to its own curve:
    // ES256 to P-256 and ES384 to P-384.
    const std::pair<Algorithm, const char*> signers[] = {
        {Algorithm::RS256, "RSA"},   {Algorithm::RS384, "RSA"},   {Algorithm::RS512, "RSA"},
        {Algorithm::PS256, "RSA"},   {Algorithm::PS384, "RSA"},   {Algorithm::PS512, "RSA"},
        {Algorithm::ES256, "P-256"}, {Algorithm::ES384, "P-384"}, {Algorithm::EdDSA, "ED25519"},
    };
    for (auto [alg, kind] : signers) {
        std::string name(jose::name_of(alg));
        auto token = signed_token(alg, kind, good_claims());
        // The key set as providers publish it: other keys beside, "use" and "alg" named.
        auto jwk = public_jwk(kind, "k1");
        jwk["use"] = "sig";
        jwk["alg"] = name;
        // The other key is of a different type and stands first in the set, so a lookup that took
        // the first key instead of the one with the kid would fail.
        auto other = public_jwk(std::string(kind) == "RSA" ? "P-256" : "RSA", "k2");
        EXPECT_EQ(signature_of(token, key_set({other, jwk})), "pass " + name + ", kid k1") << name;
    }
    // For HMAC the key set holds the secret itself: "k" is the Base64url text of the same bytes
    // that hmac_token is given.
    EXPECT_EQ(
        signature_of(hmac_token("a shared secret of 32 bytes.....", good_claims(), "h1"),
                     key_set({{{"kty", "oct"},
                               {"kid", "h1"},
                               {"k", crypto::base64::encode_url(std::string("a shared secret of 32 bytes....."))}}})),
        "pass HS256, kid h1");
}

TEST(IdTokenSignature, ReasonsItFails) {
    const auto rs256 = signed_token(Algorithm::RS256, "RSA", good_claims());
    const auto es256 = signed_token(Algorithm::ES256, "P-256", good_claims());
    const auto es384 = signed_token(Algorithm::ES384, "P-384", good_claims());
    const auto no_kid = signed_token(Algorithm::RS256, "RSA", good_claims(), std::nullopt);
    auto tampered = rs256;
    // The last Base64url character may carry spare bits that must be zero, so changing it could
    // make the part undecodable. The one before it holds signature bits only. Replacing it with
    // "A", or with "B" if it is "A" already, always changes the signature but leaves it readable.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
    // The token ends in a dot and an empty signature, so it still has three parts, and the refusal
    // comes from the header's alg.
    const auto unsigned_token = crypto::base64::encode_url(std::string(R"({"alg":"none"})")) + "." +
                                crypto::base64::encode_url(good_claims().dump()) + ".";
    // These three keys are the very key that signed the token, with only a label changed, so each
    // failure is due to the label and not to the mathematics.
    auto rsa_for_rs384 = public_jwk("RSA", "k1");
    rsa_for_rs384["alg"] = "RS384";
    auto rsa_for_oaep = public_jwk("RSA", "k1");
    rsa_for_oaep["alg"] = "RSA-OAEP";
    auto rsa_for_enc = public_jwk("RSA", "k1");
    rsa_for_enc["use"] = "enc";

    struct Case {
        const char* what;
        std::string token;
        json keys;
        std::string expected;
    };
    // A wrong "alg" is reported as a mismatch, but a key with use "enc" is no candidate at all and
    // gives the same text as an empty set. A token without a kid needs exactly one signing key, so
    // the message gives the count; a "keys" member that is no array counts as 0. A key found by
    // its kid but not readable reports why. In the unsigned row, column 13 is the closing quote of
    // "none" in {"alg":"none"}.
    const Case cases[] = {
        {"tampered signature", tampered, key_set({public_jwk("RSA", "k1")}), "fail InvalidSignature"},
        {"ES256 token, P-384 key", es256, key_set({public_jwk("P-384", "k1")}), "fail InvalidAlgorithm"},
        {"ES384 token, P-256 key", es384, key_set({public_jwk("P-256", "k1")}), "fail InvalidAlgorithm"},
        {"RS256 token, EC key", rs256, key_set({public_jwk("P-256", "k1")}), "fail InvalidAlgorithm"},
        {"RS256 token, Ed25519 key", rs256, key_set({public_jwk("ED25519", "k1")}), "fail InvalidAlgorithm"},
        {"key for another alg", rs256, key_set({rsa_for_rs384}), "fail the token says RS256, its key is for RS384"},
        {"key for encryption by alg", rs256, key_set({rsa_for_oaep}),
         "fail the token says RS256, its key is for RSA_OAEP"},
        {"only an encryption key has the kid", rs256, key_set({rsa_for_enc}),
         "fail no signing key with kid \"k1\" in the provider's key set"},
        {"key set not fetched", rs256, key_set({}), "fail no signing key with kid \"k1\" in the provider's key set"},
        {"key set not an object", rs256, json(), "fail no signing key with kid \"k1\" in the provider's key set"},
        {"no kid, two keys", no_kid, key_set({public_jwk("RSA", "a"), public_jwk("P-256", "b")}),
         "fail the token names no kid, and the key set has 2 signing keys to choose from"},
        {"no kid, no keys", no_kid, json{{"keys", "none"}},
         "fail the token names no kid, and the key set has 0 signing keys to choose from"},
        {"unsigned token", unsigned_token, key_set({public_jwk("RSA", "k1")}),
         "fail the JOSE header is not valid: unknown variant `none`, expected one of `HS256`, `HS384`, `HS512`, "
         "`ES256`, `ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA` at line 1 column 13"},
        {"four parts", rs256 + ".x", key_set({public_jwk("RSA", "k1")}),
         "fail the token is not three Base64url parts joined by \".\""},
        {"kid of a key that cannot be used", signed_token(Algorithm::RS256, "RSA", good_claims(), "p521"),
         key_set({{{"kty", "EC"}, {"crv", "P-521"}, {"kid", "p521"}, {"x", "AA"}, {"y", "AA"}}}),
         "fail the signing key with kid \"p521\" cannot be used: EC keys on curve \"P-521\" are not supported: only "
         "P-256 and P-384 are"},
    };
    for (const auto& c : cases) EXPECT_EQ(signature_of(c.token, c.keys), c.expected) << c.what;
}

TEST(IdTokenSignature, EncryptionKeysAndUnreadableKeysDoNotStandInTheWay) {
    const auto no_kid = signed_token(Algorithm::RS256, "RSA", good_claims(), std::nullopt);
    auto enc = public_jwk("P-256", "b");
    enc["use"] = "enc";
    // The encryption key does not count, so one signing key is left and a token without a kid can
    // be matched to it.
    EXPECT_EQ(signature_of(no_kid, key_set({public_jwk("RSA", "a"), enc})), "pass RS256, kid (none)");
    auto other_use = public_jwk("RSA", "a");
    // Only "enc" rules a key out in these tests; a use that is not known leaves it a candidate.
    other_use["use"] = "something";
    EXPECT_EQ(signature_of(no_kid, key_set({other_use})), "pass RS256, kid (none)");

    // Keys that cannot be read here are skipped: the readable one still verifies.
    const json unreadable[] = {
        {{"kty", "EC"}, {"crv", "P-521"}, {"kid", "p521"}, {"x", "AA"}, {"y", "AA"}},
        {{"kty", "OKP"}, {"crv", "Ed448"}, {"kid", "ed448"}, {"x", "AA"}},
        {{"kty", "RSA"}, {"kid", "broken"}, {"e", "AQAB"}},
        {{"kty", "RSA"}, {"kid", "k1"}, {"alg", "ES512"}, {"n", "AQAB"}, {"e", "AQAB"}},
        "not a key",
    };
    std::vector<json> keys(std::begin(unreadable), std::end(unreadable));
    // The readable key goes last, behind an unreadable one that has the same kid k1. The search
    // must therefore go on past a kid that matches when its key cannot be used.
    keys.push_back(public_jwk("ED25519", "k1"));
    EXPECT_EQ(signature_of(signed_token(Algorithm::EdDSA, "ED25519", good_claims()), key_set(keys)),
              "pass EdDSA, kid k1");
    // The same list with an RSA key at the end: for a token without a kid, the unreadable entries
    // must not raise the count of keys to choose from above one.
    keys.back() = public_jwk("RSA", std::nullopt);
    EXPECT_EQ(signature_of(no_kid, key_set(keys)), "pass RS256, kid (none)");
}

TEST(IdToken, ATokenThatDoesNotDecodeGivesOneCheckAndNoClaims) {
    const std::string header = crypto::base64::encode_url(std::string(R"({"alg":"RS256"})"));
    const std::string claims = crypto::base64::encode_url(good_claims().dump());
    // Each entry breaks a different step: too few parts, a part that is not Base64url, or one that
    // is not JSON. "e30" decodes to {}, so in that row the header is fine and only the empty
    // claims part is at fault.
    const std::string tokens[] = {
        "",
        "no-dots",
        header + "." + claims,                                                 // one "."
        header + ".not*base64.sig",                                            // claims not Base64url
        header + "." + crypto::base64::encode_url(std::string("{")) + ".sig",  // claims not JSON
        "e30.." + claims,                                                      // empty claims part
        crypto::base64::encode_url(std::string("nope")) + "." + claims + ".sig",
    };
    for (const auto& token : tokens) {
        // The empty key set would fail the signature as well, but that check does not appear:
        // decoding comes first and ends the work.
        auto result = protocol::id_token::check_id_token(token, key_set({}), expectations());
        EXPECT_EQ(shown(result.checks),
                  std::vector<std::string>{"fail ID token is a JWT: it does not decode as header.claims.signature"})
            << token;
        EXPECT_FALSE(result.claims) << token;
        EXPECT_FALSE(protocol::id_token::decode_jwt(token)) << token;
    }
}

TEST(IdToken, DecodesPaddedPartsAndAnyJsonValue) {
    // The parts are {"a":1} and [1], with padding that Base64url in a JWT leaves out; "WzFd" needs
    // none, yet the extra "=" is accepted. What follows the second dot is not looked at, so even a
    // fourth part passes here, while the signature check insists on three.
    auto decoded = protocol::id_token::decode_jwt("eyJhIjoxfQ==.WzFd=.whatever.more");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header, (json{{"a", 1}}));
    EXPECT_EQ(decoded->claims, json::array({1}));
    // "fQ" is the byte 7D, whose last two bits are followed by four zero bits. "fR" is the same
    // byte with a 1 in those spare bits, so the text has a second spelling, which is refused.
    EXPECT_FALSE(protocol::id_token::decode_jwt("eyJhIjoxfR.WzFd.x"));  // non-zero trailing bits
}

TEST(IdToken, AllChecksInOrderForAGoodToken) {
    auto expect = expectations();
    // The expectations carry no access token by default; setting one is what adds the at_hash line
    // at the end of the list.
    expect.access_token = "jHnGEmWYIS4KqHjW8lwVqTpcTwGMaEr9o7Q6av2OB7C";
    auto claims = good_claims();
    claims["at_hash"] = "77QmUPtjPfzWtF2AnpK9RQ";  // the example of OpenID Connect Core, RS256
    auto token = signed_token(Algorithm::RS256, "RSA", claims);
    auto result = protocol::id_token::check_id_token(token, key_set({public_jwk("RSA", "k1")}), expect);
    EXPECT_EQ(shown(result.checks), (std::vector<std::string>{
                                        "pass ID token signature: RS256, kid k1",
                                        "pass iss is the issuer",
                                        "pass aud contains the client",
                                        "pass exp is in the future: 300 s left",
                                        "pass iat is not in the future",
                                        "pass nonce matches",
                                        "pass at_hash matches the access token",
                                    }));
    EXPECT_EQ(result.claims, claims);
}

TEST(IdToken, AFailedSignatureStillChecksTheClaimsAndGivesThem) {
    auto claims = good_claims();
    // A list with one entry, so no azp check appears. The detail shows the claim as JSON, brackets
    // and quotes included.
    claims["aud"] = json::array({"other"});
    auto token = signed_token(Algorithm::RS256, "RSA", claims);
    auto result = protocol::id_token::check_id_token(token, key_set({}), expectations());
    EXPECT_EQ(shown(result.checks),
              (std::vector<std::string>{
                  "fail ID token signature: no signing key with kid \"k1\" in the provider's key set",
                  "pass iss is the issuer",
                  "fail aud contains the client: [\"other\"]",
                  "pass exp is in the future: 300 s left",
                  "pass iat is not in the future",
                  "pass nonce matches",
              }));
    // Claims are handed out although the signature failed, so their presence says only that the
    // token decoded. Whether they were verified can be read from the checks alone.
    EXPECT_EQ(result.claims, claims);
}

// The claim checks alone: the signature check (always first) is left out.
std::vector<std::string> claim_checks(const json& claims, const IdTokenExpectations& expect = expectations()) {
    auto token = signed_token(Algorithm::ES256, "P-256", claims);
    auto checks = shown(protocol::id_token::check_id_token(token, key_set({public_jwk("P-256", "k1")}), expect).checks);
    // The first line is compared before it is cut off, so a broken signature cannot slip by
    // unnoticed in the claim tests.
    EXPECT_EQ(checks.front(), "pass ID token signature: ES256, kid k1");
    checks.erase(checks.begin());
    return checks;
}

// Builds the expected list from the one a good token gives, so that a case names only the lines
// that differ. A line whose name is in the list replaces it in place; any other is inserted.
std::vector<std::string> with(std::vector<std::string> changed) {
    // Must keep the order in which check_id_token reports, with the 300 s that good_claims grants.
    std::vector<std::string> all = {"pass iss is the issuer", "pass aud contains the client",
                                    "pass exp is in the future: 300 s left", "pass iat is not in the future",
                                    "pass nonce matches"};
    for (auto& line : changed) {
        auto name = line.substr(5, line.find(':') == std::string::npos ? std::string::npos : line.find(':') - 5);
        bool replaced = false;
        // Compares by prefix, because the existing line may carry a detail of its own, as the exp
        // line does.
        for (auto& existing : all)
            if (existing.substr(5).starts_with(name)) existing = line, replaced = true;
        // Replacing keeps the length of the list, so iss and aud are still the first two lines
        // when a new one goes in behind them.
        if (!replaced) {
            // azp follows aud; nonce and at_hash come last.
            auto at = name.starts_with("azp") ? all.begin() + 2 : all.end();
            all.insert(at, line);
        }
    }
    return all;
}

TEST(IdToken, ClaimChecks) {
    struct Case {
        const char* what;
        json change;  // members merged into the good claims; null removes one
        std::vector<std::string> expected;
    };
    // exp has no leeway: at now it is expired, one second later it is valid. iat may lie up to 60
    // s ahead. The extreme values guard the subtraction: now minus the smallest 64-bit number is
    // 1700000000 + 9223372036854775808 = 9223372038554775808, more than a signed 64-bit integer
    // holds. A time that is a fraction, a text or above the signed range counts as absent. azp is
    // checked when aud has several entries or when the member is there.
    const Case cases[] = {
        {"other issuer", {{"iss", "https://evil.example"}}, with({"fail iss is the issuer: https://evil.example"})},
        {"iss not a string", {{"iss", 5}}, with({"fail iss is the issuer"})},
        {"aud list with the client",
         {{"aud", json::array({"other", "client-1"})}, {"azp", "client-1"}},
         with({"pass azp is the client: client-1"})},
        {"aud list without azp",
         {{"aud", json::array({"other", "client-1"})}},
         with({"fail azp is the client: the token has several audiences and no azp"})},
        {"aud list of one", {{"aud", json::array({"client-1"})}}, with({})},
        {"azp as a number", {{"azp", 7}}, with({"fail azp is the client: the token has several audiences and no azp"})},
        {"azp of another client", {{"azp", "other"}}, with({"fail azp is the client: other"})},
        {"aud absent", {{"aud", nullptr}}, with({"fail aud contains the client: null"})},
        {"aud of another", {{"aud", "other"}}, with({"fail aud contains the client: \"other\""})},
        {"aud list without the client",
         {{"aud", json::array({"a", 1})}},
         with({"fail aud contains the client: [\"a\",1]",
               "fail azp is the client: the token has several audiences and no azp"})},
        {"exp now", {{"exp", now}}, with({"fail exp is in the future: expired 0 s ago"})},
        {"exp one second later", {{"exp", now + 1}}, with({"pass exp is in the future: 1 s left"})},
        {"exp long ago",
         {{"exp", std::numeric_limits<std::int64_t>::min()}},
         with({"fail exp is in the future: expired 9223372038554775808 s ago"})},
        {"exp far ahead",
         {{"exp", std::numeric_limits<std::int64_t>::max()}},
         with({"pass exp is in the future: 9223372035154775807 s left"})},
        {"exp absent", {{"exp", nullptr}}, with({"fail exp is in the future: no exp claim"})},
        {"exp a fraction", {{"exp", 1800000000.5}}, with({"fail exp is in the future: no exp claim"})},
        {"exp a text", {{"exp", "1800000000"}}, with({"fail exp is in the future: no exp claim"})},
        {"exp beyond 64 bits",
         {{"exp", std::numeric_limits<std::uint64_t>::max()}},
         with({"fail exp is in the future: no exp claim"})},
        {"iat a minute ahead", {{"iat", now + 60}}, with({})},
        {"iat 61 s ahead", {{"iat", now + 61}}, with({"fail iat is not in the future: issued 61 s from now"})},
        {"iat absent", {{"iat", nullptr}}, with({"fail iat is not in the future: no iat claim"})},
        {"iat far ahead",
         {{"iat", std::numeric_limits<std::int64_t>::max()}},
         with({"fail iat is not in the future: issued 9223372035154775807 s from now"})},
        {"other nonce", {{"nonce", "other"}}, with({"fail nonce matches: the token's nonce is not the one sent"})},
        {"nonce absent", {{"nonce", nullptr}}, with({"fail nonce matches: the token's nonce is not the one sent"})},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one change does not carry over to the next.
        auto claims = good_claims();
        claims.merge_patch(c.change);  // a null there removes the member
        EXPECT_EQ(claim_checks(claims), c.expected) << c.what;
    }
    // Any azp member brings the check, a null one too.
    auto claims = good_claims();
    // Assigned directly, since merge_patch would take the null as an order to remove the member.
    claims["azp"] = nullptr;
    EXPECT_EQ(claim_checks(claims), with({"fail azp is the client: the token has several audiences and no azp"}));
}

TEST(IdToken, IssuerMustBeNamedOnBothSides) {
    auto expect = expectations();
    // With no issuer expected, even an equal claim must not pass: a plain comparison of two empty
    // strings would succeed. Missing, empty and filled iss all fail, and only the filled one has a
    // detail to show.
    expect.issuer = "";
    auto claims = good_claims();
    claims.erase("iss");
    EXPECT_EQ(claim_checks(claims, expect)[0], "fail iss is the issuer");
    claims["iss"] = "";
    EXPECT_EQ(claim_checks(claims, expect)[0], "fail iss is the issuer");
    claims["iss"] = "https://op.example";
    EXPECT_EQ(claim_checks(claims, expect)[0], "fail iss is the issuer: https://op.example");
}

TEST(IdToken, NonceIsCheckedOnlyWhenOneWasSent) {
    auto claims = good_claims();
    claims.erase("nonce");
    // An absent and an empty nonce both mean that none was sent. The token has no nonce either, so
    // a check made by mistake would fail and lengthen the list.
    for (std::optional<std::string> sent : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto expect = expectations();
        expect.nonce = sent;
        auto checks = claim_checks(claims, expect);
        // Of the five usual lines, iss, aud, exp and iat are left.
        EXPECT_EQ(checks.size(), 4u);
        EXPECT_EQ(checks.back(), "pass iat is not in the future");
    }
}

TEST(IdToken, AtHash) {
    auto expect = expectations();
    expect.access_token = "an access token";
    auto claims = good_claims();
    // at_hash is the left half of the token's hash in Base64url, so keep is half the digest: 16 of
    // 32 bytes for SHA-256, 32 of 64 for SHA-512.
    auto sha = [](crypto::digest::Hash hash, std::size_t keep) {
        auto digest = crypto::digest::digest(hash, std::string_view("an access token"));
        return crypto::base64::encode_url(crypto::ByteView(digest).first(keep));
    };

    claims["at_hash"] = sha(crypto::digest::Hash::Sha256, 16);
    EXPECT_EQ(claim_checks(claims, expect).back(), "pass at_hash matches the access token");
    // The comparison is of texts, not of decoded bytes, so padding alone makes it fail, unlike the
    // padding decode_jwt accepts.
    claims["at_hash"] = sha(crypto::digest::Hash::Sha256, 16) + "=";
    EXPECT_EQ(claim_checks(claims, expect).back(), "fail at_hash matches the access token");
    claims.erase("at_hash");
    EXPECT_EQ(claim_checks(claims, expect).back(),
              "warn at_hash matches the access token: the token has no at_hash (optional in the code flow)");
    // A value that is not a string is treated like a missing one and gives a warning, not a
    // failure.
    claims["at_hash"] = 5;
    EXPECT_EQ(claim_checks(claims, expect).back(),
              "warn at_hash matches the access token: the token has no at_hash (optional in the code flow)");

    // An empty access token is still one to check against; none at all brings no check.
    expect.access_token = "";
    claims["at_hash"] = "47DEQpj8HBSa-_TImW-5JA";  // SHA-256 of nothing, left half
    EXPECT_EQ(claim_checks(claims, expect).back(), "pass at_hash matches the access token");
    expect.access_token.reset();
    EXPECT_EQ(claim_checks(claims, expect).back(), "pass nonce matches");

    // An EdDSA token's hash is SHA-512.
    expect.access_token = "an access token";
    claims["at_hash"] = sha(crypto::digest::Hash::Sha512, 32);
    // Signed here and not through claim_checks, which always uses ES256 and so would ask for the
    // SHA-256 half.
    auto eddsa = signed_token(Algorithm::EdDSA, "ED25519", claims);
    auto checks = protocol::id_token::check_id_token(eddsa, key_set({public_jwk("ED25519", "k1")}), expect).checks;
    EXPECT_EQ(shown(checks).front(), "pass ID token signature: EdDSA, kid k1");
    EXPECT_EQ(shown(checks).back(), "pass at_hash matches the access token");
}

TEST(IdToken, TokenHashFollowsTheHeadersAlg) {
    using crypto::digest::Hash;
    // Takes half of whatever the digest's length is, so one helper serves all three hashes.
    auto half = [](Hash hash) {
        auto digest = crypto::digest::digest(hash, std::string_view("token"));
        return crypto::base64::encode_url(crypto::ByteView(digest).first(digest.size() / 2));
    };
    // The hash follows the digits of the algorithm name, and EdDSA takes SHA-512. ES512 is covered
    // although such keys cannot be used for signatures here, because the hash needs only the name.
    // Everything else falls back to SHA-256: an unknown name, the bare "84", an empty text, the
    // number 384 and a null.
    const std::pair<json, Hash> cases[] = {
        {"RS256", Hash::Sha256}, {"PS256", Hash::Sha256}, {"ES256", Hash::Sha256}, {"HS256", Hash::Sha256},
        {"RS384", Hash::Sha384}, {"PS384", Hash::Sha384}, {"ES384", Hash::Sha384}, {"HS384", Hash::Sha384},
        {"RS512", Hash::Sha512}, {"PS512", Hash::Sha512}, {"ES512", Hash::Sha512}, {"EdDSA", Hash::Sha512},
        {"none", Hash::Sha256},  {"84", Hash::Sha256},    {"", Hash::Sha256},      {384, Hash::Sha256},
        {json(), Hash::Sha256},
    };
    for (const auto& [alg, hash] : cases) EXPECT_EQ(protocol::id_token::token_hash("token", alg), half(hash)) << alg;
    // Half of SHA-384 is 24 bytes, and every 3 bytes become 4 characters: 24 / 3 * 4 = 32, with no
    // padding to drop.
    EXPECT_EQ(protocol::id_token::token_hash("token", "ES384").size(), 32u);  // 24 bytes
}

TEST(Userinfo, SubMustBeTheIdTokensSub) {
    using protocol::id_token::userinfo_checks;
    // Without ID token claims there is nothing to compare with, so the list is empty and not a
    // failure.
    EXPECT_TRUE(userinfo_checks({{"sub", "alice"}}, std::nullopt).empty());
    const std::string pass = "pass sub is the ID token's sub";
    const std::string fail = "fail sub is the ID token's sub: userinfo is about a different subject than the ID token";
    struct Case {
        json userinfo;
        json claims;
        std::string expected;
    };
    // The rule is stricter than equality of json values: 1 and 1.0 compare equal in
    // nlohmann::json, yet fail here, and so do two nulls, since a null names no subject. The text
    // "1" does not match the number 1. A sub missing on either side fails, as does userinfo that
    // is an array and has no members to look up.
    const Case cases[] = {
        {{{"sub", "alice"}, {"email", "a@x"}}, {{"sub", "alice"}}, pass},
        {{{"sub", "bob"}}, {{"sub", "alice"}}, fail},
        {{{"sub", "1"}}, {{"sub", 1}}, fail},
        {{{"sub", 1}}, {{"sub", 1.0}}, fail},
        {{{"sub", 1}}, {{"sub", 1}}, pass},
        {{{"email", "a@x"}}, {{"sub", "alice"}}, fail},
        {{{"sub", nullptr}}, {{"sub", nullptr}}, fail},
        {{{"sub", "alice"}}, {{"aud", "c"}}, fail},
        {json::array(), {{"sub", "alice"}}, fail},
    };
    // Comparing whole lists also shows that exactly one check comes back for each pair.
    for (const auto& c : cases)
        EXPECT_EQ(shown(userinfo_checks(c.userinfo, c.claims)), std::vector<std::string>{c.expected}) << c.userinfo;
}

}  // namespace
