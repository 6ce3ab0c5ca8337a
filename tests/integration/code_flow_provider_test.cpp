// The authorization code flow against the test provider, driven by the
// engine's own pieces: discovery and every request go through the
// back-channel sender, the workflow builds the authorization request and the
// token, userinfo and refresh requests of a run, and the browser's part is
// walked with the sender's HTTP client while the provider fills in and
// submits its own forms. Each client authentication gets its tokens; the ID
// token the provider really issued passes every check against its real key
// set, and tampered copies of it fail each its own check.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "jose/jws.hpp"
#include "json/codec.hpp"
#include "protocol/discovery.hpp"
#include "protocol/id_token.hpp"
#include "protocol/redirect.hpp"
#include "protocol/requests.hpp"
#include "protocol/values.hpp"
#include "provider_test.hpp"
#include "sign_in.hpp"
#include "steps/backchannel.hpp"
#include "url/form.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace backchannel = steps::backchannel;
namespace checks = protocol::id_token::name;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using model::CheckStatus;
using model::ClientAuth;
using model::StepKey;

std::string key_text(std::string_view file) { return testing_support::ProviderProcess::key_text(file); }

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

nlohmann::json parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : nlohmann::json();
}

// How a client proves itself at the token endpoint, and with what.
struct ClientCase {
    std::string_view client;
    ClientAuth auth;
    std::string_view secret;  // client_secret_basic and _post
    std::string_view key;     // private_key_jwt: the key file
    const char* header;       // private_key_jwt: the assertion's header
};

class CodeFlowProviderTest : public testing_support::SignInProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        auto made = backchannel::http_client();
        ASSERT_TRUE(made) << made.error();
        http_.emplace(std::move(*made));

        auto well_known = protocol::discovery::well_known_url(provider().issuer());
        ASSERT_TRUE(well_known) << well_known.error();
        auto sent = backchannel::send(*http_, protocol::discovery::request_for(*well_known), "discovery",
                                      backchannel::Credentials::none(now_seconds()), now_seconds() * 1000);
        ASSERT_TRUE(sent) << sent.error();
        auto discovered = protocol::discovery::read_answer(sent->response);
        ASSERT_TRUE(discovered) << discovered.error();
        endpoints_ = protocol::discovery::endpoints_from(*discovered);
        ASSERT_EQ(endpoints_.issuer, provider().issuer());
    }

    model::Run run_for(const ClientCase& c) const {
        model::Run run;
        run.workflow = model::WorkflowId::AuthorizationCode;
        run.steps = workflows::new_steps(run.workflow);
        run.config.endpoints = endpoints_;
        run.config.client.client_id = std::string(c.client);
        run.config.client.redirect_uri = std::string(clients::redirect_uri);
        run.config.client.scope = "openid offline_access";
        run.config.client.client_auth = c.auth;
        run.config.client.assertion_header = c.header ? c.header : "";
        run.values = protocol::values::new_values();
        return run;
    }

    static backchannel::Credentials credentials_for(const model::Run& run, const ClientCase& c) {
        backchannel::Credentials credentials;
        credentials.config = run.config;
        credentials.now = now_seconds();
        if (!c.secret.empty()) credentials.client_secret = crypto::SecretString(c.secret);
        if (!c.key.empty()) credentials.private_key = crypto::SecretString(key_text(c.key));
        return credentials;
    }

    static model::HttpRequest request_of(const model::Run& run, StepKey key) {
        auto prepared = workflows::workflow(run.workflow).request(key, run);
        auto* ready = std::get_if<model::StepRequest::Ready>(&prepared.state);
        EXPECT_NE(ready, nullptr) << json::to_compact(prepared);
        return ready ? ready->request : model::HttpRequest{};
    }

    // The authorization request walked through the provider; the code of its
    // redirect becomes the run's.
    void authorize(model::Run& run) {
        auto address = protocol::requests::url_with_params(request_of(run, StepKey::Authorize));
        ASSERT_TRUE(address) << address.error();
        auto signed_in = testing_support::sign_in(*http_, *address, run.config.client.redirect_uri);
        ASSERT_TRUE(signed_in) << signed_in.error();
        auto redirect = protocol::redirect::parse_redirect(signed_in->redirect);
        ASSERT_TRUE(redirect) << redirect.error();
        ASSERT_TRUE(redirect->code) << signed_in->redirect;
        // A real sign-in: the account logged in and consent given, a fresh session each time.
        auto posted = [&](std::string_view action) {
            return std::any_of(signed_in->visited.begin(), signed_in->visited.end(), [&](const std::string& visit) {
                return visit.starts_with("POST ") && visit.ends_with(action);
            });
        };
        EXPECT_TRUE(posted("/login") && posted("/confirm")) << testing::PrintToString(signed_in->visited);
        EXPECT_EQ(
            protocol::redirect::redirect_checks(*redirect, run.values.state, endpoints_.issuer),
            (std::vector<model::Check>{
                model::Check::of(std::string(protocol::redirect::name::state_matches), true, ""),
                model::Check::of(std::string(protocol::redirect::name::iss_is_issuer), true, endpoints_.issuer)}));
        run.artifacts.code = *redirect->code;
    }

    // Sends the run's request of that step and expects a 200 whose hop and
    // request hold none of the secrets.
    backchannel::Sent send_step(const model::Run& run, StepKey key, const backchannel::Credentials& credentials) {
        auto request = request_of(run, key);
        auto sent = backchannel::send(*http_, request, key == StepKey::Userinfo ? "userinfo" : "token", credentials,
                                      credentials.now * 1000);
        EXPECT_TRUE(sent) << sent.error();
        if (!sent) return {};
        EXPECT_EQ(sent->response.status, 200) << sent->response.body;
        EXPECT_EQ(sent->hop.status, 200);
        std::string recorded = json::to_compact(sent->hop) + json::to_compact(request);
        std::vector<std::string> secrets = {"PRIVATE KEY"};
        if (credentials.client_secret) {
            auto secret = credentials.client_secret->view();
            auto basic = protocol::requests::basic_auth(run.config.client.client_id, secret);
            secrets.insert(secrets.end(), {std::string(secret), url::form::encode(secret), std::string(basic.view()),
                                           std::string(basic.view().substr(6))});
        }
        for (const auto& secret : secrets)
            EXPECT_EQ(recorded.find(secret), std::string::npos) << secret << " in " << recorded;
        return std::move(*sent);
    }

    nlohmann::json key_set() {
        model::HttpRequest request;
        request.method = "GET";
        request.url = endpoints_.jwks_uri;
        auto sent = backchannel::send(*http_, request, "keys", backchannel::Credentials::none(0), 0);
        EXPECT_TRUE(sent) << sent.error();
        if (!sent) return {};
        EXPECT_EQ(sent->response.status, 200);
        return parsed(sent->response.body);
    }

    // The ID token of a token answer with its expectations.
    struct Issued {
        std::string id_token;
        protocol::id_token::IdTokenExpectations expect;
    };

    Issued issued(const model::Run& run, const nlohmann::json& tokens, std::optional<std::string> nonce) const {
        EXPECT_TRUE(tokens.contains("id_token")) << tokens.dump();
        return Issued{tokens.value("id_token", ""),
                      {endpoints_.issuer, run.config.client.client_id, std::move(nonce),
                       tokens.value("access_token", ""), now_seconds()}};
    }

    std::optional<http::Client> http_;
    model::Endpoints endpoints_;
};

// Every check of the list passes; gives their names.
std::vector<std::string> all_passing(const std::vector<model::Check>& list) {
    std::vector<std::string> names;
    for (const auto& check : list) {
        names.push_back(check.name);
        EXPECT_EQ(check.status, CheckStatus::Pass) << check.name << ": " << check.detail;
    }
    return names;
}

const std::vector<std::string> code_exchange_checks = {
    std::string(checks::signature), std::string(checks::iss),   std::string(checks::aud),    std::string(checks::exp),
    std::string(checks::iat),       std::string(checks::nonce), std::string(checks::at_hash)};

TEST_F(CodeFlowProviderTest, EveryClientAuthenticationGetsTokensUserinfoAndARefresh) {
    const ClientCase cases[] = {
        {clients::public_pkce, ClientAuth::None, "", "", nullptr},
        {clients::basic, ClientAuth::ClientSecretBasic, clients::basic_secret, "", nullptr},
        {clients::post, ClientAuth::ClientSecretPost, clients::post_secret, "", nullptr},
        {clients::private_key_rsa, ClientAuth::PrivateKeyJwt, "", keys::client_rsa, nullptr},  // RS256
        {clients::private_key_rsa, ClientAuth::PrivateKeyJwt, "", keys::client_rsa, R"({"alg":"PS256"})"},
        {clients::private_key_p256, ClientAuth::PrivateKeyJwt, "", keys::client_p256, R"({"alg":"ES256"})"},
        {clients::private_key_p384, ClientAuth::PrivateKeyJwt, "", keys::client_p384, R"({"alg":"ES384"})"},
        {clients::private_key_ed25519, ClientAuth::PrivateKeyJwt, "", keys::client_ed25519, R"({"alg":"EdDSA"})"},
    };
    const auto provider_keys = key_set();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + json::to_compact(c.auth) + " " + (c.header ? c.header : ""));
        auto run = run_for(c);
        ASSERT_NO_FATAL_FAILURE(authorize(run));

        auto credentials = credentials_for(run, c);
        auto token = send_step(run, StepKey::Token, credentials);
        run.artifacts.tokens = parsed(token.response.body);
        ASSERT_TRUE(run.artifacts.tokens->contains("refresh_token")) << token.response.body;
        auto code_exchange = issued(run, *run.artifacts.tokens, run.values.nonce);
        auto result = protocol::id_token::check_id_token(code_exchange.id_token, provider_keys, code_exchange.expect);
        EXPECT_EQ(all_passing(result.checks), code_exchange_checks);

        auto userinfo = send_step(run, StepKey::Userinfo, credentials);
        EXPECT_EQ(protocol::id_token::userinfo_checks(parsed(userinfo.response.body), result.claims),
                  std::vector<model::Check>{model::Check::of(std::string(checks::userinfo_sub), true, "")});

        // A fresh client assertion: the provider refuses one it has seen (jti).
        credentials.now = now_seconds();
        auto refresh = send_step(run, StepKey::Refresh, credentials);
        auto refreshed = parsed(refresh.response.body);
        EXPECT_TRUE(refreshed.contains("access_token")) << refresh.response.body;
        EXPECT_NE(refreshed.value("access_token", ""), run.artifacts.tokens->value("access_token", ""));
        if (refreshed.contains("id_token")) {
            // No nonce is expected of a refreshed ID token.
            auto again = issued(run, refreshed, std::nullopt);
            auto names =
                all_passing(protocol::id_token::check_id_token(again.id_token, provider_keys, again.expect).checks);
            EXPECT_EQ(std::count(names.begin(), names.end(), std::string(checks::nonce)), 0);
        }
    }
}

// The parts of a compact JWS, the header and claims decoded.
struct Token {
    std::string header_text;
    nlohmann::json claims;
    std::string signature;

    static Token of(const std::string& token) {
        auto first = token.find('.'), second = token.find('.', first + 1);
        auto decoded = [](std::string_view part) {
            auto bytes = crypto::base64::decode_url(part);
            return bytes ? std::string(crypto::text_of(*bytes)) : std::string();
        };
        return Token{decoded(std::string_view(token).substr(0, first)),
                     parsed(decoded(std::string_view(token).substr(first + 1, second - first - 1))),
                     token.substr(second + 1)};
    }

    // Signed again with a key file, under this header, or another one.
    std::string signed_with(std::string_view key_file, const std::string& header = "") const {
        const std::string& used = header.empty() ? header_text : header;
        auto alg = parsed(used).value("alg", "");
        auto signed_token = jose::sign_compact(*jose::algorithm_named(alg), used, claims.dump(), key_text(key_file));
        EXPECT_TRUE(signed_token) << signed_token.error();
        return signed_token ? *signed_token : std::string();
    }
};

TEST_F(CodeFlowProviderTest, TamperedCopiesOfAnIssuedIdTokenFailTheirOwnCheck) {
    const ClientCase client{clients::public_pkce, ClientAuth::None, "", "", nullptr};
    auto run = run_for(client);
    ASSERT_NO_FATAL_FAILURE(authorize(run));
    auto token = send_step(run, StepKey::Token, credentials_for(run, client));
    const auto original = issued(run, parsed(token.response.body), run.values.nonce);
    const auto provider_keys = key_set();
    const auto parts = Token::of(original.id_token);
    ASSERT_EQ(parsed(parts.header_text).value("alg", ""), "RS256") << parts.header_text;
    ASSERT_EQ(parsed(parts.header_text).value("kid", ""), "provider-rsa") << parts.header_text;

    // A tampered copy: its claims changed and signed again with the
    // provider's own key, so that only the claim's check can object; or its
    // header or signature edited.
    auto with_claims = [&](auto change) {
        Token copy = parts;
        change(copy.claims);
        return copy.signed_with("provider-rsa.pem");
    };
    std::string flipped = original.id_token;
    char& in_signature = flipped[flipped.size() - parts.signature.size() / 2];
    in_signature = in_signature == 'A' ? 'B' : 'A';
    const std::string unsigned_header = R"({"alg":"none","kid":"provider-rsa"})";
    const std::string alg_none =
        crypto::base64::encode_url(unsigned_header) + "." + crypto::base64::encode_url(parts.claims.dump()) + ".";

    struct Case {
        const char* what;
        std::string token;
        std::string_view failing;  // the one check that fails; empty: none
        std::string detail;
    };
    const std::int64_t now = original.expect.now;
    const Case cases[] = {
        {"as issued", original.id_token, "", ""},
        {"signed again, unchanged", with_claims([](nlohmann::json&) {}), "", ""},
        {"a flipped signature byte", flipped, checks::signature, std::string(jose::reason::invalid_signature)},
        {"alg none", alg_none, checks::signature,
         "the JOSE header is not valid: unknown variant `none`, expected one of `HS256`, `HS384`, `HS512`, `ES256`, "
         "`ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA` at line 1 column 13"},
        {"a key outside the set", parts.signed_with(keys::client_rsa, R"({"alg":"RS256","kid":"not-in-the-set"})"),
         checks::signature, "no signing key with kid \"not-in-the-set\" in the provider's key set"},
        {"another issuer", with_claims([](nlohmann::json& c) { c["iss"] = "http://127.0.0.1:1"; }), checks::iss,
         "http://127.0.0.1:1"},
        {"another audience", with_claims([](nlohmann::json& c) { c["aud"] = "someone-else"; }), checks::aud,
         "\"someone-else\""},
        {"no iat", with_claims([](nlohmann::json& c) { c.erase("iat"); }), checks::iat, "no iat claim"},
        {"iat two minutes ahead", with_claims([&](nlohmann::json& c) { c["iat"] = now + 120; }), checks::iat,
         "issued 120 s from now"},
        {"expired", with_claims([&](nlohmann::json& c) { c["exp"] = now - 5; }), checks::exp, "expired 5 s ago"},
        {"another nonce", with_claims([](nlohmann::json& c) { c["nonce"] = "not-the-one-sent"; }), checks::nonce,
         "the token's nonce is not the one sent"},
        {"the at_hash of another token",
         with_claims([](nlohmann::json& c) { c["at_hash"] = protocol::id_token::token_hash("other", "RS256"); }),
         checks::at_hash, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = protocol::id_token::check_id_token(c.token, provider_keys, original.expect);
        ASSERT_TRUE(result.claims);
        std::vector<std::string> names;
        for (const auto& check : result.checks) {
            names.push_back(check.name);
            if (check.name == c.failing) {
                EXPECT_EQ(check.status, CheckStatus::Fail);
                EXPECT_EQ(check.detail, c.detail);
            } else {
                EXPECT_EQ(check.status, CheckStatus::Pass) << check.name << ": " << check.detail;
            }
        }
        EXPECT_EQ(names, code_exchange_checks);
    }
}

}  // namespace
