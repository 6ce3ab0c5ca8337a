// Token requests of real runs, built by the workflow catalogue and sent
// through the back-channel sender to the test provider: each client
// authentication, its placeholders filled only at send time, is what a real
// provider accepts.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "provider_test.hpp"
#include "steps/backchannel.hpp"
#include "steps/perform.hpp"
#include "url/form.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace backchannel = steps::backchannel;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using model::ClientAuth;

std::string key_text(std::string_view file) { return testing_support::ProviderProcess::key_text(file); }

// Whole seconds, the unit of JWT time claims.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test goes the same way: `run_of` makes the run, `credentials_of` copies its configuration,
// the test adds the secret or key, and `expect_token` sends what `token_request` prepared. The
// secrets go only into the credentials, never into the run, so the prepared request has no way to
// contain them.
class BackChannelProviderTest : public testing_support::ProviderTest {
protected:
    // Fills in just what the token step needs. The steps come from the catalogue because the JWT
    // bearer request looks up the number of its assertion step in them. An empty
    // `assertion_header` leaves the choice of header to the signing code.
    model::Run run_of(model::WorkflowId workflow, std::string_view client_id, ClientAuth auth,
                      std::string assertion_header = "") const {
        model::Run run;
        run.workflow = workflow;
        run.steps = workflows::new_steps(workflow);
        run.config.endpoints.token_endpoint = provider().token_endpoint();
        run.config.client.client_id = std::string(client_id);
        run.config.client.client_auth = auth;
        run.config.client.assertion_header = std::move(assertion_header);
        return run;
    }

    // Takes the request out of the Ready state. A blocked or waiting answer fails the test and
    // prints that answer, then an empty request is returned so that the null pointer is never
    // followed. A fatal assertion could not be used here, as it needs a function returning void.
    static model::HttpRequest token_request(const model::Run& run) {
        auto prepared = workflows::workflow(run.workflow).request(model::StepKey::Token, run);
        auto* ready = std::get_if<model::StepRequest::Ready>(&prepared.state);
        EXPECT_NE(ready, nullptr) << json::to_compact(prepared);
        return ready ? ready->request : model::HttpRequest{};
    }

    // Call this once the run's configuration is final, since later changes to the run do not reach
    // the copy. The client secret and private key are left for the test to set.
    static backchannel::Credentials credentials_of(const model::Run& run) {
        backchannel::Credentials credentials;
        credentials.config = run.config;
        credentials.now = now_seconds();
        return credentials;
    }

    // An error means that no answer was obtained. An answer with a failing status, such as 401,
    // still counts as a result.
    static error::Result<backchannel::Sent, std::string> send(const model::HttpRequest& request,
                                                              const backchannel::Credentials& credentials) {
        auto http = backchannel::http_client();
        if (!http) return error::fail(http.error());
        // The last argument is the same moment in milliseconds: 1,700,000,000 seconds becomes
        // 1,700,000,000,000.
        return backchannel::send(*http, request, "token", credentials, credentials.now * 1000);
    }

    // Sends, expects a token, and checks that nothing recorded holds the secret.
    static void expect_token(const model::HttpRequest& request, const backchannel::Credentials& credentials,
                             std::string_view secret) {
        auto sent = send(request, credentials);
        // A fatal failure leaves only this helper, so a loop over several clients goes on with the
        // next case.
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(sent->response.status, 200) << sent->response.body;
        // With exceptions switched off, a body that is not JSON gives a discarded value, which
        // fails the object check below instead of throwing.
        auto body = nlohmann::json::parse(sent->response.body, nullptr, false);
        // The order matters: indexing a missing key would insert a null, so `contains` is asked
        // first.
        EXPECT_TRUE(body.is_object() && body.contains("access_token") && body["access_token"].is_string())
            << sent->response.body;
        EXPECT_EQ(sent->hop.status, 200);
        // Covers both the record of the exchange and the request as prepared, which should still
        // hold placeholders after sending.
        auto recorded = json::to_compact(sent->hop) + json::to_compact(request);
        EXPECT_EQ(recorded.find(std::string(secret)), std::string::npos) << recorded;
        // A secret with reserved characters looks different in a form body: "a b+c" becomes
        // "a+b%2Bc", which the search for the plain text would miss.
        EXPECT_EQ(recorded.find(url::form::encode(secret)), std::string::npos) << recorded;
    }
};

// In this scheme the client id and secret are form-encoded before they are joined by a colon, so a
// secret that itself contains a colon, space or plus shows whether the encoding is right.
TEST_F(BackChannelProviderTest, ClientSecretBasic) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {clients::basic, clients::basic_secret},  // space, colon and plus
        {clients::client_credentials, clients::client_credentials_secret},
    };
    for (auto [client, secret] : cases) {
        SCOPED_TRACE(client);
        auto run = run_of(model::WorkflowId::ClientCredentials, client, ClientAuth::ClientSecretBasic);
        auto credentials = credentials_of(run);
        credentials.client_secret = crypto::SecretString(secret);
        expect_token(token_request(run), credentials, secret);
    }
}

// The secret travels in the form body here, so the recorded exchange must show something else in
// its place.
TEST_F(BackChannelProviderTest, ClientSecretPost) {
    auto run = run_of(model::WorkflowId::ClientCredentials, clients::post, ClientAuth::ClientSecretPost);
    auto credentials = credentials_of(run);
    credentials.client_secret = crypto::SecretString(clients::post_secret);
    expect_token(token_request(run), credentials, clients::post_secret);
}

// The client proves itself with a signed assertion, over several algorithms and key types. Each
// key has to suit the algorithm in its header: RSA for RS and PS, the matching curve for ES,
// Ed25519 for EdDSA.
TEST_F(BackChannelProviderTest, PrivateKeyJwt) {
    struct Case {
        std::string_view client;
        std::string_view key;
        const char* header;
    };
    const Case cases[] = {
        {clients::private_key_rsa, keys::client_rsa, ""},  // the default header: RS256
        {clients::private_key_rsa, keys::client_rsa, R"({"alg":"RS384"})"},
        {clients::private_key_rsa, keys::client_rsa, R"({"alg":"RS512"})"},
        {clients::private_key_rsa, keys::client_rsa, R"({"alg":"PS384"})"},
        {clients::private_key_p256, keys::client_p256, R"({"alg":"ES256","typ":"JWT"})"},
        {clients::private_key_p384, keys::client_p384, R"({"alg":"ES384"})"},
        {clients::private_key_ed25519, keys::client_ed25519, R"({"alg":"EdDSA"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + c.header);
        auto run = run_of(model::WorkflowId::ClientCredentials, c.client, ClientAuth::PrivateKeyJwt, c.header);
        auto credentials = credentials_of(run);
        credentials.private_key = crypto::SecretString(key_text(c.key));
        // There is no client secret to search for, so the marker found in a PEM private key's
        // first line stands in: its presence would mean that key text was recorded.
        expect_token(token_request(run), credentials, "PRIVATE KEY");
    }
}

// The P-256 key suits ES256, so signing works locally and the refusal comes from the provider,
// which does not know this key for the RSA client.
TEST_F(BackChannelProviderTest, ARefusedClientIsAnAnswer) {
    // A client assertion signed with another client's key.
    auto run = run_of(model::WorkflowId::ClientCredentials, clients::private_key_rsa, ClientAuth::PrivateKeyJwt,
                      R"({"alg":"ES256"})");
    auto credentials = credentials_of(run);
    credentials.private_key = crypto::SecretString(key_text(keys::client_p256));
    auto sent = send(token_request(run), credentials);
    // The send itself succeeds; the refusal shows up in the status and the body, and the recorded
    // hop keeps the same 401.
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->response.status, 401);
    EXPECT_EQ(nlohmann::json::parse(sent->response.body, nullptr, false).value("error", ""), "invalid_client");
    EXPECT_EQ(sent->hop.status, 401);
}

// With client authentication None, the assertion is the only proof that the request carries.
TEST_F(BackChannelProviderTest, JwtBearerWithALocallySignedAssertion) {
    auto run = run_of(model::WorkflowId::JwtBearer, clients::jwt_bearer, ClientAuth::None, R"({"alg":"ES256"})");
    auto credentials = credentials_of(run);
    credentials.private_key = crypto::SecretString(key_text(keys::client_p256));
    auto assertion = steps::sign(credentials);
    ASSERT_TRUE(assertion) << assertion.error();
    // Must be stored before `token_request` is called: without the assertion the workflow answers
    // that it is waiting, and there is no request to send.
    run.artifacts.assertion = *assertion;
    expect_token(token_request(run), credentials, "PRIVATE KEY");
}

// The assertion is signed with the client's registered key; the client
// authenticates itself besides, with private_key_jwt by a client assertion
// signed with the same key.
TEST_F(BackChannelProviderTest, JwtBearerWithEachClientAuthentication) {
    // An empty `secret` marks the cases that authenticate with the private key. `header` serves
    // the assertion and, in those cases, the client assertion too.
    struct Case {
        std::string_view client;
        ClientAuth auth;
        std::string_view secret;
        std::string_view key;
        const char* header;
    };
    const Case cases[] = {
        {clients::basic, ClientAuth::ClientSecretBasic, clients::basic_secret, keys::client_rsa, ""},
        {clients::post, ClientAuth::ClientSecretPost, clients::post_secret, keys::client_rsa, R"({"alg":"PS512"})"},
        {clients::private_key_rsa, ClientAuth::PrivateKeyJwt, "", keys::client_rsa, ""},
        {clients::private_key_p256, ClientAuth::PrivateKeyJwt, "", keys::client_p256, R"({"alg":"ES256"})"},
        {clients::private_key_p384, ClientAuth::PrivateKeyJwt, "", keys::client_p384, R"({"alg":"ES384"})"},
        {clients::private_key_ed25519, ClientAuth::PrivateKeyJwt, "", keys::client_ed25519, R"({"alg":"EdDSA"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + c.header);
        auto run = run_of(model::WorkflowId::JwtBearer, c.client, c.auth, c.header);
        auto credentials = credentials_of(run);
        // Set in every case, even with a client secret, because the assertion itself is always
        // signed with this key.
        credentials.private_key = crypto::SecretString(key_text(c.key));
        if (!c.secret.empty()) credentials.client_secret = crypto::SecretString(c.secret);
        auto assertion = steps::sign(credentials);
        // Unlike a failure inside `expect_token`, this one ends the whole test, and the remaining
        // cases do not run.
        ASSERT_TRUE(assertion) << assertion.error();
        run.artifacts.assertion = *assertion;
        // Looks for the client secret where there is one, otherwise for the private key marker.
        expect_token(token_request(run), credentials, c.secret.empty() ? std::string_view("PRIVATE KEY") : c.secret);
    }
}

}  // namespace
