// Secrets that the back channel fills in at send time (the client secret,
// Basic credentials, a signed client assertion) and the private key they
// are made with are wiped from every buffer of ours before it is freed:
// filling each placeholder, and whole token requests sent with each client
// authentication.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "commands/define.hpp"
#include "crypto/base64.hpp"
#include "freed_blocks.hpp"
#include "host/lines.hpp"
#include "jose/signature.hpp"
#include "loopback_server.hpp"
#include "protocol/id_token.hpp"
#include "protocol/requests.hpp"
#include "steps/backchannel.hpp"
#include "url/form.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace backchannel = steps::backchannel;
using model::ClientAuth;

// Every character class that form encoding and Base64 treat differently.
constexpr std::string_view client_id = "wipe-client";
constexpr std::string_view client_secret = "wipe me: s3cret&value+100%";

std::string key_pem(std::string_view file) {
    std::ifstream in(std::string(QUORVELLE_PROVIDER_KEYS) + "/" + std::string(file));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What would give a secret away, and what it is called in a failure.
struct Piece {
    std::string what;
    std::string bytes;
};
using Pieces = std::vector<Piece>;

// The lines of a PEM key's body: any of them left in memory gives part of the key away.
Pieces pem_lines(const std::string& pem) {
    Pieces lines;
    std::istringstream in(pem);
    int number = 0;
    for (std::string line; std::getline(in, line); ++number) {
        if (!line.starts_with("-----") && line.size() >= 32)
            lines.push_back({"line " + std::to_string(number) + " of the private key", line});
    }
    return lines;
}

// A signed JWT, whole and by its signature, in text and as raw bytes.
Pieces token_pieces(std::string_view token) {
    Pieces pieces{{"the client assertion", std::string(token)}};
    auto signature = token.substr(token.rfind('.') + 1);
    pieces.push_back({"its signature", std::string(signature)});
    auto raw = crypto::base64::decode_url(signature);
    if (!raw) return pieces;
    pieces.push_back({"its signature's bytes", std::string(crypto::text_of(*raw))});
    // OpenSSL signs ECDSA in DER, which is turned into R||S.
    auto alg = protocol::id_token::decode_jwt(token)->header.value("alg", "");
    if (alg == "ES256" || alg == "ES384") {
        if (auto der = jose::ecdsa_raw_to_der(*raw, raw->size() / 2))
            pieces.push_back({"its signature's DER form", std::string(crypto::text_of(*der))});
    }
    return pieces;
}

Pieces secret_pieces() {
    auto basic = protocol::requests::basic_auth(client_id, client_secret);
    return {{"the client secret", std::string(client_secret)},
            {"the client secret form-encoded", url::form::encode(client_secret)},
            {"the Authorization header value", std::string(basic.view())},
            {"the Basic credentials", std::string(basic.view().substr(std::string_view("Basic ").size()))}};
}

Pieces operator+(Pieces a, const Pieces& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Nothing freed while watching held any of the pieces.
void expect_none_freed(const Pieces& pieces) {
    for (const auto& piece : pieces)
        EXPECT_EQ(freed_blocks::holding(piece.bytes), 0u) << piece.what << " was freed unwiped";
}

TEST(FreedBlocks, SeeWhatWasFreedUnwipedOnly) {
    const std::string needle(client_secret);
    freed_blocks::watch();
    { std::string left(needle); }
    {
        std::string wiped(needle);
        crypto::wipe(wiped);
    }
    { crypto::SecretString held(needle); }
    ASSERT_TRUE(freed_blocks::stop());
    EXPECT_EQ(freed_blocks::holding(needle), 1u);
}

// A request line as both programs read it: what the line's reading holds
// besides the arguments is wiped, and the arguments as the dispatcher wipes them.
TEST(SecretWipe, ReadingARequestLineThatCarriesASecret) {
    std::string line = R"({"id": 1, "cmd": "set_client_secret", "args": {"holder": {"kind": "project", "id": "p"},)"
                       R"( "secret": ")" +
                       std::string(client_secret) + R"("}})";
    freed_blocks::watch();
    {
        auto request = host::read_request(line);
        crypto::wipe(line);
        auto* call = std::get_if<host::Request>(&request);
        ASSERT_TRUE(call);
        commands::wipe_texts(call->args);
    }
    ASSERT_TRUE(freed_blocks::stop());
    expect_none_freed({{"the client secret", std::string(client_secret)}});
}

struct KeyCase {
    const char* file;
    const char* header;
};
constexpr KeyCase key_cases[] = {
    {"client-rsa.pem", ""},  // RS256
    {"client-rsa.pem", R"({"alg":"PS384"})"},
    {"client-p256.pem", R"({"alg":"ES256"})"},
    {"client-p384.pem", R"({"alg":"ES384"})"},
    {"client-ed25519.pem", R"({"alg":"EdDSA"})"},
};

backchannel::Credentials credentials_with_secret(const model::RunConfig& config) {
    backchannel::Credentials credentials;
    credentials.config = config;
    credentials.now = 1'700'000'000;
    credentials.client_secret = crypto::SecretString(client_secret);
    return credentials;
}

TEST(SecretWipe, FillingAClientSecretOrBasicCredentials) {
    model::RunConfig config;
    config.client.client_id = std::string(client_id);
    auto credentials = credentials_with_secret(config);
    for (auto fill : {model::Fill::ClientSecret, model::Fill::BasicAuth}) {
        SCOPED_TRACE(json::to_compact(fill));
        auto param = protocol::requests::placeholder("x", fill);
        freed_blocks::watch();
        {
            auto value = backchannel::value_of(param, credentials);
            ASSERT_TRUE(value);
        }
        ASSERT_TRUE(freed_blocks::stop());
        expect_none_freed(secret_pieces());
    }
}

TEST(SecretWipe, SigningAClientAssertion) {
    for (const auto& c : key_cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.header);
        backchannel::Credentials credentials;
        credentials.config.client.client_id = std::string(client_id);
        credentials.config.client.assertion_header = c.header;
        credentials.config.endpoints.token_endpoint = "https://id.example/token";
        credentials.now = 1'700'000'000;
        const std::string pem = key_pem(c.file);
        credentials.private_key = crypto::SecretString(pem);
        auto param = protocol::requests::placeholder("client_assertion", model::Fill::ClientAssertion);

        // The assertion is kept where freeing cannot see it.
        static std::array<char, 8192> signed_copy;
        std::size_t size = 0;
        freed_blocks::watch();
        {
            auto value = backchannel::value_of(param, credentials);
            if (value && value->size() <= signed_copy.size()) {
                size = value->size();
                std::copy(value->view().begin(), value->view().end(), signed_copy.begin());
            }
        }
        ASSERT_TRUE(freed_blocks::stop());
        ASSERT_GT(size, 0u);
        expect_none_freed(token_pieces(std::string_view(signed_copy.data(), size)) + pem_lines(pem));
    }
}

// The value of a form field of a raw request.
std::string form_value(const std::string& request, std::string_view name) {
    for (auto& [key, value] : url::form::parse(testing_http::body_of(request))) {
        if (key == name) return value;
    }
    return {};
}

TEST(SecretWipe, SendingTokenRequestsWithEachClientAuthentication) {
    testing_http::LoopbackServer server([](const std::string&) {
        return testing_http::answer("200 OK", {"Content-Type: application/json"}, R"({"access_token":"a"})");
    });
    auto http = backchannel::http_client();
    ASSERT_TRUE(http) << http.error();

    struct Case {
        ClientAuth auth;
        KeyCase key;
    };
    std::vector<Case> cases = {{ClientAuth::ClientSecretBasic, {}}, {ClientAuth::ClientSecretPost, {}}};
    for (const auto& key : key_cases) cases.push_back({ClientAuth::PrivateKeyJwt, key});

    for (const auto& c : cases) {
        SCOPED_TRACE(json::to_compact(c.auth) + " " + (c.key.file ? c.key.file : ""));
        model::Run run;
        run.workflow = model::WorkflowId::ClientCredentials;
        run.steps = workflows::new_steps(run.workflow);
        run.config.endpoints.token_endpoint = server.url("/token");
        run.config.client.client_id = std::string(client_id);
        run.config.client.client_auth = c.auth;
        run.config.client.assertion_header = c.key.header ? c.key.header : "";
        auto prepared = workflows::workflow(run.workflow).request(model::StepKey::Token, run);
        ASSERT_TRUE(std::holds_alternative<model::StepRequest::Ready>(prepared.state));
        const auto request = std::get<model::StepRequest::Ready>(prepared.state).request;
        auto credentials = credentials_with_secret(run.config);
        const std::string pem = c.key.file ? key_pem(c.key.file) : "";
        if (c.key.file) credentials.private_key = crypto::SecretString(pem);

        freed_blocks::watch();
        {
            auto sent = backchannel::send(*http, request, "token", credentials, 0);
            ASSERT_TRUE(sent) << sent.error();
        }
        ASSERT_TRUE(freed_blocks::stop());
        EXPECT_GT(freed_blocks::copies(), 0u);

        auto received = server.requests().back();
        Pieces pieces = secret_pieces();
        if (c.auth == ClientAuth::PrivateKeyJwt) {
            auto assertion = form_value(received, "client_assertion");
            ASSERT_FALSE(assertion.empty()) << received;
            pieces = pieces + token_pieces(assertion) + pem_lines(pem);
        }
        expect_none_freed(pieces);
    }
}

}  // namespace
