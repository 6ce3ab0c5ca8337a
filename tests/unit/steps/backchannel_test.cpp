#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "http/headers.hpp"
#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "json/codec.hpp"
#include "loopback_server.hpp"
#include "model/hop.hpp"
#include "protocol/requests.hpp"
#include "steps/backchannel.hpp"
#include "test_keys.hpp"
#include "text/ascii.hpp"
#include "url/form.hpp"

namespace {

namespace backchannel = steps::backchannel;
using model::Fill;
using model::Param;
using protocol::requests::placeholder;
using testing_http::always;
using testing_http::answer;
using testing_http::body_of;
using testing_http::header_lines;
using testing_http::LoopbackServer;

constexpr std::int64_t at = 1'700'000'000'123;
const std::string secret = "s3cr3t with space:colon";

const LoopbackServer::Answer ok_json = always(answer("200 OK", {"Content-Type: application/json"}, R"({"ok":true})"));

http::Client client(std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000)) {
    auto made = http::Client::make({.timeout = timeout});
    if (!made) throw std::runtime_error(made.error());
    return std::move(made).value();
}

Param secret_param(std::string name, std::string value) {
    Param param = Param::make(std::move(name), std::move(value));
    param.secret = true;
    return param;
}

backchannel::Credentials credentials(bool with_secret = true, bool with_key = true) {
    backchannel::Credentials out;
    out.config.client.client_id = "my client";
    out.config.endpoints.token_endpoint = "https://op.example/token";
    if (with_secret) out.client_secret = crypto::SecretString(secret);
    if (with_key) out.private_key = crypto::SecretString(test_keys::pem("RSA"));
    out.now = at / 1000;
    return out;
}

model::HttpRequest post(const std::string& url, std::vector<Param> params, std::vector<Param> headers = {}) {
    return {"POST", url, std::move(headers), std::move(params)};
}

std::vector<std::string> lines_named(const std::string& request, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& line : header_lines(request)) {
        if (text::ascii::equals_ignore_case(line.substr(0, line.find(':')), name))
            found.push_back(line.substr(line.find(':') + 2));
    }
    return found;
}

std::string form_value(const std::string& body, const std::string& name) {
    for (const auto& [key, value] : url::form::parse(body)) {
        if (key == name) return value;
    }
    return "<absent>";
}

// Nothing recorded may hold the secret in any of the forms it travels in.
void expect_no_secret(const std::string& recorded) {
    for (const std::string& form :
         {secret, url::form::encode(secret), std::string(protocol::requests::basic_auth("my client", secret).view())}) {
        EXPECT_EQ(recorded.find(form), std::string::npos) << recorded;
    }
}

TEST(BackChannel, RecordsATokenExchange) {
    LoopbackServer server(always(answer("200 OK",
                                        {"Content-Type: application/json; charset=utf-8", "X-Trace: a\tb",
                                         "Set-Cookie: a=1", "Cache-Control: no-store", "set-cookie: b=2", "x-trace: c"},
                                        R"({"access_token":"at"})")));
    const auto request =
        post(server.url("/token"), {Param::make("grant_type", "client_credentials"), Param::make("scope", "a b")},
             {placeholder("Authorization", Fill::BasicAuth)});
    auto sent = backchannel::send(client(), request, "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();

    EXPECT_EQ(sent->response.status, 200);
    EXPECT_EQ(sent->response.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(sent->response.body, R"({"access_token":"at"})");
    EXPECT_EQ(sent->response.ms, sent->hop.ms);

    const model::Hop& hop = sent->hop;
    EXPECT_EQ(hop.lane, model::Channel::Back);
    EXPECT_EQ(hop.kind, "token");
    EXPECT_EQ(hop.method, "POST");
    EXPECT_EQ(hop.url, server.url("/token"));
    EXPECT_EQ(hop.status, 200);
    EXPECT_EQ(hop.location, std::nullopt);
    EXPECT_EQ(hop.body, "grant_type=client_credentials&scope=a+b");
    EXPECT_FALSE(hop.caught);
    EXPECT_EQ(hop.error, std::nullopt);
    EXPECT_TRUE(hop.ms.has_value());
    EXPECT_EQ(hop.at, at);
    EXPECT_EQ(hop.request_headers, (std::vector<model::Header>{{"Authorization", "‹client id and secret›"},
                                                               {"Content-Type", "application/x-www-form-urlencoded"}}));
    // Names in lower case, repeats together at the first place, no set-cookie.
    EXPECT_EQ(hop.response_headers, (std::vector<model::Header>{{"content-type", "application/json; charset=utf-8"},
                                                                {"x-trace", "a\tb"},
                                                                {"x-trace", "c"},
                                                                {"cache-control", "no-store"},
                                                                {"content-length", "21"},
                                                                {"connection", "close"}}));
    EXPECT_TRUE(hop.cookies_sent.empty() && hop.cookies_not_sent.empty() && hop.cookies_set.empty() &&
                hop.cookies_refused.empty());

    // What went out: the credentials themselves, the fixed headers, the form.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /token HTTP/1.1\r\n"));
    EXPECT_EQ(lines_named(requests[0], "authorization"),
              std::vector<std::string>{std::string(protocol::requests::basic_auth("my client", secret).view())});
    EXPECT_EQ(lines_named(requests[0], "accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(lines_named(requests[0], "user-agent"), std::vector<std::string>{"quorvelle/0.1.0"});
    EXPECT_EQ(lines_named(requests[0], "content-type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(body_of(requests[0]), "grant_type=client_credentials&scope=a+b");
    expect_no_secret(json::to_compact(hop));
    expect_no_secret(json::to_compact(request));
}

TEST(BackChannel, FillsTheClientSecretIntoTheForm) {
    LoopbackServer server(ok_json);
    const auto request = post(server.url("/token"),
                              {Param::make("client_id", "my client"), placeholder("client_secret", Fill::ClientSecret),
                               secret_param("refresh_token", "rt-1")});
    auto sent = backchannel::send(client(), request, "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(body_of(requests[0]),
              "client_id=my+client&client_secret=" + url::form::encode(secret) + "&refresh_token=rt-1");
    // The label stands in, form-encoded; a secret without a fill is left to masking for disk.
    EXPECT_EQ(sent->hop.body, "client_id=my+client&client_secret=%E2%80%B9client+secret%E2%80%BA&refresh_token=rt-1");
    EXPECT_EQ(form_value(*sent->hop.body, "client_secret"), "‹client secret›");
    expect_no_secret(json::to_compact(sent->hop));
    expect_no_secret(json::to_compact(request));
}

TEST(BackChannel, SignsTheClientAssertionWhenSent) {
    LoopbackServer server(ok_json);
    const auto request =
        post(server.url("/token"),
             {Param::make("grant_type", "client_credentials"), Param::make("client_id", "my client"),
              Param::make("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"),
              placeholder("client_assertion", Fill::ClientAssertion)});
    auto sent = backchannel::send(client(), request, "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();

    auto assertion = form_value(body_of(server.requests().at(0)), "client_assertion");
    auto key = jose::PrivateKey::read_pem(test_keys::pem("RSA"));
    auto claims = jose::verify_compact(assertion, *jose::read_jwk(*jose::public_jwk(*key)), jose::Algorithm::RS256);
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ((*claims)["aud"], "https://op.example/token");
    EXPECT_EQ((*claims)["iss"], "my client");
    EXPECT_EQ((*claims)["iat"], at / 1000);

    EXPECT_EQ(form_value(*sent->hop.body, "client_assertion"), "‹client assertion, signed when sent›");
    EXPECT_NE(sent->hop.body->find("client_assertion=%E2%80%B9client+assertion%2C+signed+when+sent%E2%80%BA"),
              std::string::npos);
    EXPECT_EQ(json::to_compact(sent->hop).find(assertion), std::string::npos);
}

TEST(BackChannel, FailsBeforeSendingWhenASecretIsMissing) {
    struct Case {
        Param param;
        bool in_header;
        bool with_secret;
        bool with_key;
        std::string error;
    };
    const std::string no_secret(backchannel::client_secret_missing);
    const std::string no_key(backchannel::private_key_missing);
    const Case cases[] = {
        {placeholder("client_secret", Fill::ClientSecret), false, false, true, no_secret},
        {placeholder("Authorization", Fill::BasicAuth), true, false, true, no_secret},
        {placeholder("client_assertion", Fill::ClientAssertion), false, true, false, no_key},
    };
    LoopbackServer server(ok_json);
    for (const auto& c : cases) {
        auto request = post(server.url("/token"), {Param::make("client_id", "my client")});
        (c.in_header ? request.headers : request.params).push_back(c.param);
        auto sent = backchannel::send(client(), request, "token", credentials(c.with_secret, c.with_key), at);
        ASSERT_FALSE(sent) << c.param.name;
        EXPECT_EQ(sent.error(), c.error);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(no_secret,
              "the client secret is not entered: it is held in memory only, so enter it on the project's page, or the "
              "setup's for one of its own (again after each start), or choose a client authentication of \"none\"");

    // Client authentication none needs no secret.
    auto sent = backchannel::send(client(), post(server.url("/token"), {Param::make("client_id", "my client")}),
                                  "token", credentials(false, false), at);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BackChannel, ValueOfFillsEachPlaceholder) {
    auto all = credentials();
    EXPECT_EQ(backchannel::value_of(Param::make("a", "plain"), all)->view(), "plain");
    EXPECT_EQ(backchannel::value_of(placeholder("client_secret", Fill::ClientSecret), all)->view(), secret);
    EXPECT_EQ(backchannel::value_of(placeholder("Authorization", Fill::BasicAuth), all)->view(),
              protocol::requests::basic_auth("my client", secret).view());
    auto assertion = backchannel::value_of(placeholder("client_assertion", Fill::ClientAssertion), all);
    ASSERT_TRUE(assertion) << assertion.error();
    EXPECT_EQ(std::count(assertion->view().begin(), assertion->view().end(), '.'), 2);
    // A fill wins over a value the placeholder should not have.
    auto stray = placeholder("client_secret", Fill::ClientSecret);
    stray.value = "typed";
    EXPECT_EQ(backchannel::value_of(stray, all)->view(), secret);

    // A client assertion that cannot be signed gives the signer's reason.
    auto bad_header = credentials();
    bad_header.config.client.assertion_header = R"({"alg":"HS256"})";
    auto refused = backchannel::value_of(placeholder("client_assertion", Fill::ClientAssertion), bad_header);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "HS256 signs with a shared secret, not a private key: use an RS, PS or ES algorithm");
}

TEST(BackChannel, SendsAGetWithItsParamsInTheQuery) {
    LoopbackServer server(ok_json);
    model::HttpRequest request{"get",
                               server.url("/userinfo?x=1"),
                               {secret_param("Authorization", "Bearer tok-123")},
                               {Param::make("a b", "c&d")}};
    auto sent = backchannel::send(client(), request, "userinfo", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    auto raw = server.requests().at(0);
    EXPECT_TRUE(raw.starts_with("GET /userinfo?x=1&a+b=c%26d HTTP/1.1\r\n")) << raw;
    EXPECT_EQ(lines_named(raw, "authorization"), std::vector<std::string>{"Bearer tok-123"});
    EXPECT_TRUE(lines_named(raw, "content-type").empty());
    EXPECT_TRUE(lines_named(raw, "content-length").empty());
    EXPECT_EQ(sent->hop.method, "GET");
    EXPECT_EQ(sent->hop.url, server.url("/userinfo?x=1&a+b=c%26d"));
    EXPECT_EQ(sent->hop.body, std::nullopt);
    EXPECT_EQ(sent->hop.request_headers, (std::vector<model::Header>{{"Authorization", "Bearer •••"}}));
    EXPECT_EQ(json::to_compact(sent->hop).find("tok-123"), std::string::npos);
}

TEST(BackChannel, MasksASecretHeaderByItsFirstWord) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bearer tok", "Bearer •••"}, {"tok", "•••"}, {"", "•••"}, {"DPoP a b", "DPoP •••"}};
    LoopbackServer server(ok_json);
    for (const auto& [value, shown] : cases) {
        model::HttpRequest request{"GET", server.url("/userinfo"), {secret_param("Authorization", value)}, {}};
        auto sent = backchannel::send(client(), request, "userinfo", credentials(), at);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(sent->hop.request_headers, (std::vector<model::Header>{{"Authorization", shown}})) << value;
    }
}

TEST(BackChannel, UsesTheRequestsOwnAcceptAndContentType) {
    LoopbackServer server(ok_json);
    const auto request =
        post(server.url("/token"), {Param::make("a", "1")},
             {Param::make("ACCEPT", "text/plain"), Param::make("content-TYPE", "application/x-custom")});
    auto sent = backchannel::send(client(), request, "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    auto raw = server.requests().at(0);
    EXPECT_EQ(lines_named(raw, "accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(lines_named(raw, "content-type"), std::vector<std::string>{"application/x-custom"});
    EXPECT_EQ(body_of(raw), "a=1");
    EXPECT_EQ(sent->hop.request_headers,
              (std::vector<model::Header>{{"ACCEPT", "text/plain"}, {"content-TYPE", "application/x-custom"}}));
}

TEST(BackChannel, SendsAnEmptyFormAsAnEmptyBody) {
    LoopbackServer server(ok_json);
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    auto raw = server.requests().at(0);
    EXPECT_EQ(lines_named(raw, "content-length"), std::vector<std::string>{"0"});
    EXPECT_EQ(lines_named(raw, "content-type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(sent->hop.body, "");
}

TEST(BackChannel, ReturnsARedirectWithoutFollowingIt) {
    LoopbackServer server(always(answer("302 Found", {"Location: https://elsewhere.example/x?y=1"}, "")));
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->response.status, 302);
    EXPECT_EQ(sent->hop.status, 302);
    EXPECT_EQ(sent->hop.location, "https://elsewhere.example/x?y=1");
    EXPECT_EQ(sent->response.content_type, "");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BackChannel, AnErrorStatusIsAnAnswer) {
    LoopbackServer server(always(answer("400 Bad Request", {"Content-Type: application/json"}, R"({"error":"x"})")));
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->response.status, 400);
    EXPECT_EQ(sent->response.body, R"({"error":"x"})");
}

TEST(BackChannel, RecordsOnlyVisibleAsciiHeaderValues) {
    LoopbackServer server(always(answer("302 Found",
                                        {"Location: /caf\xC3\xA9",
                                         "Content-Type: text/pl\xFF"
                                         "ain",
                                         "X-Name: Jos\xC3\xA9", "X-Fine: ok"},
                                        "")));
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->hop.location, std::nullopt);
    EXPECT_EQ(sent->response.content_type, "");
    EXPECT_EQ(sent->hop.response_headers, (std::vector<model::Header>{{"location", ""},
                                                                      {"content-type", ""},
                                                                      {"x-name", ""},
                                                                      {"x-fine", "ok"},
                                                                      {"content-length", "0"},
                                                                      {"connection", "close"}}));
    json::to_compact(sent->hop);  // writable: nothing invalid entered the record
}

TEST(BackChannel, CleansAnInvalidUtf8Body) {
    LoopbackServer server(always(answer("200 OK", {}, "ok \xFF\xFE end \xE2\x82")));
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->response.body, "ok \uFFFD\uFFFD end \uFFFD");
}

TEST(BackChannel, KeepsTheFirstMebibyteOfALongAnswer) {
    std::string big(3 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    LoopbackServer server(always(answer("200 OK", {"Content-Type: text/plain"}, big)));
    auto http = backchannel::http_client();
    ASSERT_TRUE(http) << http.error();
    auto sent = backchannel::send(*http, post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(sent->response.body.size(), 1048576u);
    EXPECT_TRUE(sent->response.body == big.substr(0, 1048576));

    // A multi-byte character cut at the limit is decoded as a replacement.
    std::string split(1048575, 'a');
    split += "\xC3\xA9";
    LoopbackServer cut(always(answer("200 OK", {}, split)));
    auto cut_sent = backchannel::send(*http, post(cut.url("/token"), {}), "token", credentials(), at);
    ASSERT_TRUE(cut_sent) << cut_sent.error();
    EXPECT_EQ(cut_sent->response.body, std::string(1048575, 'a') + "\uFFFD");
}

TEST(BackChannel, RefusesWhatCannotBeSent) {
    struct Case {
        model::HttpRequest request;
        std::string error;
    };
    LoopbackServer server(ok_json);
    const std::string url = server.url("/token");
    const Case cases[] = {
        {{"POST", "", {}, {}}, "\"\" is not a URL: relative URL without a base"},
        {{"POST", "/token", {}, {}}, "\"/token\" is not a URL: relative URL without a base"},
        {{"GET", "token", {}, {Param::make("a", "1")}}, "\"token\" is not a URL: relative URL without a base"},
        {{"PO ST", url, {}, {}}, "\"PO ST\" is not an HTTP method"},
        {{"", url, {}, {}}, "\"\" is not an HTTP method"},
        {{"POST\r\n", url, {}, {}}, "\"POST\\r\\n\" is not an HTTP method"},
        // The URL comes first, then the method, then the secrets.
        {{"PO ST", "", {}, {}}, "\"\" is not a URL: relative URL without a base"},
        {{"PO ST", url, {placeholder("Authorization", Fill::BasicAuth)}, {}}, "\"PO ST\" is not an HTTP method"},
        // Header names and values that HTTP does not allow; the value is never repeated.
        {{"POST", url, {Param::make("X-A", "secret\r\nX-Evil: 1")}, {}},
         "the request to " + url +
             " was not sent: the value of the header \"X-A\" holds a line break, which HTTP does not allow"},
        {{"POST", url, {Param::make("X A", "v")}, {}},
         "the request to " + url + " was not sent: \"X A\" is not a valid HTTP header name"},
        {{"GET", url, {Param::make("X-B\n", "v")}, {}},
         "the request to " + url + " was not sent: \"X-B\\n\" is not a valid HTTP header name"},
    };
    for (const auto& c : cases) {
        auto sent = backchannel::send(client(), c.request, "token", credentials(false, false), at);
        ASSERT_FALSE(sent) << c.error;
        EXPECT_EQ(sent.error(), c.error);
    }
    EXPECT_TRUE(server.requests().empty());
}

// However a send fails, its error names no secret it was to carry: not the
// client secret or the Basic credentials, not a line of the private key.
TEST(BackChannel, ErrorTextsHoldNoSecret) {
    LoopbackServer silent([](const std::string&) { return std::optional<std::string>(); });
    LoopbackServer broken(always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."));
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_http::closed_port()) + "/token";
    const std::string rsa = test_keys::pem("RSA");
    // A PEM text with a character outside Base64 in its body no longer reads.
    std::string damaged = rsa;
    damaged[damaged.find('\n', damaged.size() / 2) + 10] = '*';
    const std::string line_breaking_secret = "s3cr3t\r\nX-Evil: yes";

    const auto basic = [] { return std::vector<Param>{placeholder("Authorization", Fill::BasicAuth)}; };
    const auto post_secret = [] { return std::vector<Param>{placeholder("client_secret", Fill::ClientSecret)}; };
    const auto assertion = [] { return std::vector<Param>{placeholder("client_assertion", Fill::ClientAssertion)}; };
    struct Case {
        const char* what;
        model::HttpRequest request;
        std::string private_key;
        std::string client_secret;
        std::chrono::milliseconds timeout;
    };
    const std::chrono::milliseconds normal(30'000), short_wait(300);
    const Case cases[] = {
        {"Basic credentials, nothing listens", post(closed, {}, basic()), rsa, secret, normal},
        {"a form secret, no answer in time", post(silent.url("/token"), post_secret()), rsa, secret, short_wait},
        {"Basic credentials, the answer breaks off", post(broken.url("/token"), {}, basic()), rsa, secret, normal},
        {"a client assertion, nothing listens", post(closed, assertion()), rsa, secret, normal},
        {"a secret that breaks the header line", post(closed, {}, {placeholder("X-Secret", Fill::ClientSecret)}), rsa,
         line_breaking_secret, normal},
        {"a private key of the wrong kind", post(closed, assertion()), test_keys::pem("P-256"), secret, normal},
        {"a damaged private key", post(closed, assertion()), damaged, secret, normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto with = credentials(false, false);
        with.client_secret = crypto::SecretString(c.client_secret);
        with.private_key = crypto::SecretString(c.private_key);
        auto sent = backchannel::send(client(c.timeout), c.request, "token", with, at);
        ASSERT_FALSE(sent);
        std::vector<std::string> pieces = {
            c.client_secret, url::form::encode(c.client_secret),
            std::string(protocol::requests::basic_auth("my client", c.client_secret).view())};
        std::istringstream lines(c.private_key);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("-----")) pieces.push_back(line);
        }
        for (const auto& piece : pieces) EXPECT_EQ(sent.error().find(piece), std::string::npos) << sent.error();
    }
}

TEST(BackChannel, TellsATimeOutFromAClosedPort) {
    LoopbackServer silent([](const std::string&) { return std::optional<std::string>(); });
    auto waited = backchannel::send(client(std::chrono::milliseconds(300)), post(silent.url("/token"), {}), "token",
                                    credentials(), at);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().starts_with("no answer within 30 seconds (error sending request to " +
                                           silent.url("/token") + ": "))
        << waited.error();
    EXPECT_TRUE(waited.error().ends_with(")")) << waited.error();

    auto port = std::to_string(testing_http::closed_port());
    auto refused =
        backchannel::send(client(), post("http://127.0.0.1:" + port + "/token", {}), "token", credentials(), at);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("could not connect (error sending request to http://127.0.0.1:" + port +
                                            "/token: "))
        << refused.error();
    EXPECT_TRUE(refused.error().ends_with(": Connection refused (os error 111))")) << refused.error();
}

TEST(BackChannel, ReportsAnAnswerThatBreaksOff) {
    LoopbackServer server(always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."));
    auto sent = backchannel::send(client(), post(server.url("/token"), {}), "token", credentials(), at);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("reading the answer: ")) << sent.error();
    EXPECT_EQ(sent.error().find("error reading the body from"), std::string::npos) << sent.error();
}

TEST(BackChannel, DescribesSendErrorsWithTheirCauses) {
    struct Case {
        http::Failure failure;
        std::string text;
    };
    const Case cases[] = {
        {{http::Stage::AwaitingAnswer, true, {"sending", "timed out"}},
         "no answer within 30 seconds (sending: timed out)"},
        {{http::Stage::Connecting, true, {"connect", "timed out"}}, "no answer within 30 seconds (connect: timed out)"},
        {{http::Stage::Connecting, false, {"a", "b", "c"}}, "could not connect (a: b: c)"},
        {{http::Stage::Preparing, false, {"not sent", "bad header"}}, "not sent: bad header"},
        {{http::Stage::AwaitingAnswer, false, {"alone"}}, "alone"},
    };
    for (const auto& c : cases) EXPECT_EQ(backchannel::describe_send_error(c.failure), c.text);
}

TEST(BackChannel, FormBodiesEncodeNamesAndValues) {
    EXPECT_EQ(backchannel::form_body({}), "");
    const url::form::PairView pairs[] = {{"a b", "c+d"}, {"é", "*-._~"}, {"", ""}};
    EXPECT_EQ(backchannel::form_body(pairs), "a+b=c%2Bd&%C3%A9=*-._%7E&=");
    EXPECT_EQ(
        backchannel::shown_body({placeholder("client_secret", Fill::ClientSecret), secret_param("assertion", "x.y.z"),
                                 placeholder("Authorization", Fill::BasicAuth)}),
        "client_secret=%E2%80%B9client+secret%E2%80%BA&assertion=x.y.z&"
        "Authorization=%E2%80%B9client+id+and+secret%E2%80%BA");
}

}  // namespace
