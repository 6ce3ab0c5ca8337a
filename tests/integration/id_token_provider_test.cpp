// The ID token checks against a real provider: a whole code flow with PKCE
// is walked with the curl tool (login and consent forms posted by hand), the
// redirect read with the redirect rules, the token answer's ID token checked
// against the provider's key set. Every algorithm the provider signs with must
// pass every check, at_hash included (for EdDSA it is SHA-512 based).

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "crypto/digest.hpp"
#include "crypto/random.hpp"
#include "curl_session.hpp"
#include "json/codec.hpp"
#include "protocol/discovery.hpp"
#include "protocol/id_token.hpp"
#include "protocol/redirect.hpp"
#include "provider_test.hpp"

namespace {

namespace clients = testing_support::provider_clients;

using Answer = testing_support::CurlPage;

// 32 bytes are 256 bits, which need 43 base64url characters: the shortest code verifier PKCE
// allows. Fewer bytes would still do for state and nonce but not for the verifier.
std::string random_text() {
    auto bytes = crypto::random::bytes(32);
    return crypto::base64::encode_url(bytes);
}

// The parameter is a signing algorithm. It picks the client the flow runs for, so each algorithm
// gets a whole walk of its own.
class IdTokenProviderTest : public testing_support::ProviderTest,
                            public ::testing::WithParamInterface<std::string_view> {};

TEST_P(IdTokenProviderTest, EveryCheckPassesForTheProvidersToken) {
    const std::string client = clients::id_token_client(GetParam());
    const std::string redirect_uri(clients::redirect_uri);
    // One session serves every request of the walk, because what the login page sets must still be
    // there for the consent page and the redirects after it.
    testing_support::CurlSession browser("quorvelle-jar-");

    auto discovery = browser.request({provider().discovery_url()});
    auto discovered =
        protocol::discovery::read_answer({static_cast<std::uint16_t>(discovery.status), 0, "", discovery.body});
    ASSERT_TRUE(discovered) << discovered.error();
    auto endpoints = protocol::discovery::endpoints_from(*discovered);
    EXPECT_EQ(endpoints.issuer, provider().issuer());

    // State comes back in the redirect and nonce in the ID token. The verifier stays here until
    // the token request.
    const std::string state = random_text(), nonce = random_text(), verifier = random_text();
    // Only the hash travels through the browser. The provider hashes the verifier it gets later
    // and compares, so digest and encoding must be exactly those of S256.
    const std::string challenge = crypto::base64::encode_url(crypto::digest::sha256(verifier));
    // With --get, curl puts the encoded fields into the query string; without it they would go out
    // as a POST body.
    Answer answer = browser.request(
        {"--get", endpoints.authorization_endpoint, "--data-urlencode", "client_id=" + client, "--data-urlencode",
         "response_type=code", "--data-urlencode", "redirect_uri=" + redirect_uri, "--data-urlencode", "scope=openid",
         "--data-urlencode", "state=" + state, "--data-urlencode", "nonce=" + nonce, "--data-urlencode",
         "code_challenge=" + challenge, "--data-urlencode", "code_challenge_method=S256"});
    // Through the login and consent pages until the provider sends the browser back.
    for (int hops = 0; hops < 10 && !protocol::redirect::is_request_to(answer.location, redirect_uri); ++hops) {
        // An empty location means the provider answered with a page instead of a redirect, mostly
        // an error, so its body is shown and the walk ends.
        ASSERT_FALSE(answer.location.empty()) << answer.status << " " << answer.body;
        // Any other address is a plain hop of the provider and is simply fetched.
        if (answer.location.find("/interaction/") == std::string::npos) {
            answer = browser.request({answer.location});
            continue;
        }
        // Login and consent share one address pattern, so the page itself has to tell which form
        // is due: the login form posts to an address ending in /login.
        auto page = browser.request({answer.location});
        if (page.body.find("/login\"") != std::string::npos) {
            answer = browser.request({answer.location + "/login", "--data-urlencode", "login=alice", "--data-urlencode",
                                      "password=" + provider().password()});
        } else {
            // Empty --data turns the request into a POST without fields, which is all the consent
            // form needs.
            answer = browser.request({"--data", "", answer.location + "/confirm"});
        }
    }
    // The loop also ends after ten hops, so arrival has to be checked again.
    ASSERT_TRUE(protocol::redirect::is_request_to(answer.location, redirect_uri)) << answer.location;

    auto redirect = protocol::redirect::parse_redirect(answer.location);
    ASSERT_TRUE(redirect) << redirect.error();
    ASSERT_TRUE(redirect->code) << answer.location;
    EXPECT_EQ(protocol::redirect::redirect_checks(*redirect, state, endpoints.issuer),
              (std::vector<model::Check>{
                  model::Check::of("state matches", true, ""),
                  model::Check::of("iss in the redirect is the issuer (RFC 9207)", true, endpoints.issuer)}));

    // The code is bound to the redirect address, client and challenge of the first request, so all
    // three must match here.
    auto token = browser.request({endpoints.token_endpoint, "--data-urlencode", "grant_type=authorization_code",
                                  "--data-urlencode", "code=" + *redirect->code, "--data-urlencode",
                                  "redirect_uri=" + redirect_uri, "--data-urlencode", "client_id=" + client,
                                  "--data-urlencode", "code_verifier=" + verifier});
    ASSERT_EQ(token.status, 200) << token.body;
    auto tokens = json::parse(token.body);
    ASSERT_TRUE(tokens) << tokens.error().text();
    auto keys = json::parse(browser.request({endpoints.jwks_uri}).body);
    ASSERT_TRUE(keys);

    // The clock is read after the token has arrived, so its iat cannot lie ahead of this time on
    // the same machine.
    protocol::id_token::IdTokenExpectations expect{endpoints.issuer, client, nonce,
                                                   (*tokens)["access_token"].get<std::string>(),
                                                   static_cast<std::int64_t>(std::time(nullptr))};
    auto result = protocol::id_token::check_id_token((*tokens)["id_token"].get<std::string>(), *keys, expect);
    // The names are collected because the loop alone would also pass if a check were left out.
    std::vector<std::string> names;
    for (const auto& check : result.checks) {
        names.push_back(check.name);
        EXPECT_EQ(check.status, model::CheckStatus::Pass) << check.name << ": " << check.detail;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ID token signature", "iss is the issuer", "aud contains the client",
                                               "exp is in the future", "iat is not in the future", "nonce matches",
                                               "at_hash matches the access token"}));
    // The first detail starts with the algorithm, a comma and a space, hence the 2: for ES256
    // seven characters are compared. This shows the token was signed as the parameter asks.
    EXPECT_EQ(result.checks.front().detail.substr(0, GetParam().size() + 2), std::string(GetParam()) + ", ");

    auto userinfo = browser.request({endpoints.userinfo_endpoint, "--header",
                                     "Authorization: Bearer " + (*tokens)["access_token"].get<std::string>()});
    auto userinfo_json = json::parse(userinfo.body);
    ASSERT_TRUE(userinfo_json) << userinfo.body;
    EXPECT_EQ(protocol::id_token::userinfo_checks(*userinfo_json, result.claims),
              std::vector<model::Check>{model::Check::of("sub is the ID token's sub", true, "")});
}

// The algorithm becomes the end of the test's name, where GoogleTest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Algorithms, IdTokenProviderTest, ::testing::ValuesIn(clients::id_token_algorithms),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
