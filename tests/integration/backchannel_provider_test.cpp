// Token requests sent through the back-channel sender to the test provider:
// each client authentication, its placeholders filled only at send time, is
// what a real provider accepts.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "protocol/requests.hpp"
#include "provider_test.hpp"
#include "steps/backchannel.hpp"
#include "steps/sign.hpp"
#include "url/form.hpp"

namespace {

namespace backchannel = steps::backchannel;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using model::Fill;
using model::Param;

std::string key_text(std::string_view file) {
    std::ifstream in(testing_support::ProviderProcess::key_path(file));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Param placeholder(std::string name, Fill fill) {
    Param param = Param::make(std::move(name), "");
    param.secret = true;
    param.fill = fill;
    return param;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class BackChannelProviderTest : public testing_support::ProviderTest {
protected:
    backchannel::Credentials credentials_for(std::string_view client_id) const {
        backchannel::Credentials credentials;
        credentials.config.endpoints.token_endpoint = provider().token_endpoint();
        credentials.config.client.client_id = std::string(client_id);
        credentials.now = now_seconds();
        return credentials;
    }

    model::HttpRequest client_credentials_request() const {
        return {"POST", provider().token_endpoint(), {}, {Param::make("grant_type", "client_credentials")}};
    }

    // Sends, expects a token, and checks that the record holds no secret.
    void expect_token(const model::HttpRequest& request, const backchannel::Credentials& credentials,
                      std::string_view secret) {
        auto http = backchannel::http_client();
        ASSERT_TRUE(http) << http.error();
        auto sent = backchannel::send(*http, request, "token", credentials, credentials.now * 1000);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(sent->response.status, 200) << sent->response.body;
        auto body = nlohmann::json::parse(sent->response.body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body.contains("access_token") && body["access_token"].is_string())
            << sent->response.body;
        EXPECT_EQ(sent->hop.status, 200);
        auto recorded = json::to_compact(sent->hop) + json::to_compact(request);
        EXPECT_EQ(recorded.find(std::string(secret)), std::string::npos) << recorded;
        EXPECT_EQ(recorded.find(url::form::encode(secret)), std::string::npos) << recorded;
    }
};

TEST_F(BackChannelProviderTest, ClientSecretBasic) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {clients::basic, clients::basic_secret},  // space, colon and plus
        {clients::client_credentials, clients::client_credentials_secret},
    };
    for (auto [client, secret] : cases) {
        SCOPED_TRACE(client);
        auto request = client_credentials_request();
        request.headers.push_back(placeholder("Authorization", Fill::BasicAuth));
        auto credentials = credentials_for(client);
        credentials.client_secret = crypto::SecretString(secret);
        expect_token(request, credentials, secret);
    }
}

TEST_F(BackChannelProviderTest, ClientSecretPost) {
    auto request = client_credentials_request();
    request.params.push_back(Param::make("client_id", std::string(clients::post)));
    request.params.push_back(placeholder("client_secret", Fill::ClientSecret));
    auto credentials = credentials_for(clients::post);
    credentials.client_secret = crypto::SecretString(clients::post_secret);
    expect_token(request, credentials, clients::post_secret);
}

TEST_F(BackChannelProviderTest, PrivateKeyJwt) {
    struct Case {
        std::string_view client;
        std::string_view key;
        const char* header;
    };
    const Case cases[] = {
        {clients::private_key_rsa, keys::client_rsa, ""},  // the default header: RS256
        {clients::private_key_rsa, keys::client_rsa, R"({"alg":"PS384"})"},
        {clients::private_key_p256, keys::client_p256, R"({"alg":"ES256","typ":"JWT"})"},
        {clients::private_key_p384, keys::client_p384, R"({"alg":"ES384"})"},
        {clients::private_key_ed25519, keys::client_ed25519, R"({"alg":"EdDSA"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + c.header);
        auto request = client_credentials_request();
        request.params.push_back(Param::make("client_id", std::string(c.client)));
        request.params.push_back(
            Param::make("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"));
        request.params.push_back(placeholder("client_assertion", Fill::ClientAssertion));
        auto credentials = credentials_for(c.client);
        credentials.config.client.assertion_header = c.header;
        credentials.private_key = crypto::SecretString(key_text(c.key));
        expect_token(request, credentials, "-----BEGIN");
    }
}

TEST_F(BackChannelProviderTest, ARefusedClientIsAnAnswer) {
    // A client assertion signed with another client's key.
    auto request = client_credentials_request();
    request.params.push_back(Param::make("client_id", std::string(clients::private_key_rsa)));
    request.params.push_back(
        Param::make("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"));
    request.params.push_back(placeholder("client_assertion", Fill::ClientAssertion));
    auto credentials = credentials_for(clients::private_key_rsa);
    credentials.config.client.assertion_header = R"({"alg":"ES256"})";
    credentials.private_key = crypto::SecretString(key_text(keys::client_p256));
    auto http = backchannel::http_client();
    ASSERT_TRUE(http) << http.error();
    auto sent = backchannel::send(*http, request, "token", credentials, credentials.now * 1000);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->response.status, 401);
    EXPECT_EQ(nlohmann::json::parse(sent->response.body, nullptr, false).value("error", ""), "invalid_client");
    EXPECT_EQ(sent->hop.status, 401);
}

TEST_F(BackChannelProviderTest, JwtBearerWithALocallySignedAssertion) {
    auto credentials = credentials_for(clients::jwt_bearer);
    credentials.config.client.assertion_header = R"({"alg":"ES256"})";
    credentials.private_key = crypto::SecretString(key_text(keys::client_p256));
    auto assertion = steps::sign(credentials);
    ASSERT_TRUE(assertion) << assertion.error();
    model::HttpRequest request{"POST", provider().token_endpoint(), {},
                               {Param::make("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"),
                                Param::make("assertion", *assertion)}};
    expect_token(request, credentials, "-----BEGIN");
}

}  // namespace
