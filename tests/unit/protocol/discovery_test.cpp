/*
 * Follows the way from the text a user types to a set of provider endpoints: text to well-known
 * URL, URL to request, answer to a map of names and values, map to model::Endpoints. The helpers
 * well_known and read flatten a result or its error into one string, so that successes and
 * failures fit the same kind of table. Error texts are compared whole, so a change of wording in
 * the protocol code shows up here. The answers are built by hand and no request is sent.
 */
#include <gtest/gtest.h>

#include "protocol/discovery.hpp"

namespace {

using protocol::discovery::Discovered;

// The "error: " prefix keeps the two outcomes apart: a message can never be taken for a URL in the
// comparison.
std::string well_known(std::string_view input) {
    auto url = protocol::discovery::well_known_url(input);
    return url ? *url : "error: " + url.error();
}

TEST(WellKnownUrl, FromWhatTheUserTyped) {
    // Without a well-known path, trailing slashes go and the OpenID suffix is added, after the
    // realm path if there is one. With such a path the text is only trimmed: its closing slash or
    // query stays. Trimming covers Unicode spaces too: C2 A0 and E3 80 80 are U+00A0 and U+3000 in
    // UTF-8. The messages quote the input after trimming.
    const std::pair<const char*, const char*> cases[] = {
        {"https://op.example", "https://op.example/.well-known/openid-configuration"},
        {"  https://op.example/ \n", "https://op.example/.well-known/openid-configuration"},
        {"https://op.example///", "https://op.example/.well-known/openid-configuration"},
        {"https://op.example/realms/demo", "https://op.example/realms/demo/.well-known/openid-configuration"},
        {"https://op.example/realms/demo/", "https://op.example/realms/demo/.well-known/openid-configuration"},
        {"HTTPS://OP.example", "HTTPS://OP.example/.well-known/openid-configuration"},  // kept as typed
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/.well-known/openid-configuration"},
        {"\xC2\xA0https://op.example\xE3\x80\x80", "https://op.example/.well-known/openid-configuration"},
        {" https://op.example/.well-known/oauth-authorization-server ",
         "https://op.example/.well-known/oauth-authorization-server"},
        {"https://op.example/.well-known/openid-configuration/",
         "https://op.example/.well-known/openid-configuration/"},
        {"https://op.example/realms/demo/.well-known/openid-configuration?x=1",
         "https://op.example/realms/demo/.well-known/openid-configuration?x=1"},
        {"", "error: enter the issuer or the well-known URL"},
        {" \t\n ", "error: enter the issuer or the well-known URL"},
        {" op.example/realms ", "error: \"op.example/realms\" is not a URL: relative URL without a base"},
        {"https://op.example:99999", "error: \"https://op.example:99999\" is not a URL: invalid port number"},
    };
    // Each row reports from this one line, so the input is streamed to tell which one failed.
    for (auto [input, expected] : cases) EXPECT_EQ(well_known(input), expected) << input;
}

TEST(Discovery, RequestForTheDocumentIsAPlainGet) {
    auto request = protocol::discovery::request_for("https://op.example/.well-known/openid-configuration");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://op.example/.well-known/openid-configuration");
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.params.empty());
}

// The content type is JSON for every body, even the HTML one below, so a refusal there has to come
// from the body itself.
std::string read(std::uint16_t status, std::string body) {
    auto discovered = protocol::discovery::read_answer({status, 12, "application/json", std::move(body)});
    if (!discovered) return "error: " + discovered.error();
    std::string out;
    // The pairs come in the map's order, by name, not in the document's: issuer is first in the
    // JSON below but third in the expected text.
    for (const auto& [name, value] : *discovered) out += name + "=" + value + ";";
    return out;
}

TEST(ReadAnswer, AcceptsADocumentThatNamesAnEndpoint) {
    // A null or a number is dropped as if the member were absent, while an empty string is kept as
    // an empty value. The spaces around the token endpoint survive, so reading does not trim. The
    // last two members are not among the names that are read.
    const std::string document = R"({
        "issuer": "https://op.example",
        "authorization_endpoint": "https://op.example/auth",
        "token_endpoint": " https://op.example/token ",
        "userinfo_endpoint": null,
        "jwks_uri": 5,
        "end_session_endpoint": "",
        "registration_endpoint": "https://op.example/reg",
        "scopes_supported": ["openid"]
    })";
    EXPECT_EQ(read(200, document),
              "authorization_endpoint=https://op.example/auth;end_session_endpoint=;issuer=https://op.example;"
              "token_endpoint= https://op.example/token ;");
    EXPECT_EQ(read(200, R"( {"token_endpoint":"https://op/t"} )"), "token_endpoint=https://op/t;");
    // One usable endpoint is enough: the number beside it is dropped and does not refuse the
    // document.
    EXPECT_EQ(read(200, R"({"authorization_endpoint":"https://op/a","token_endpoint":7})"),
              "authorization_endpoint=https://op/a;");
}

TEST(ReadAnswer, RefusesWhatIsNotADiscoveryDocument) {
    // The status is judged before the body: a good document sent with 201 is still refused. An
    // OAuth error body is shown as "error: description", another body as its text without the
    // final newline, and an empty one adds nothing after the status. With 200, a second JSON value
    // after the first makes the body invalid, and an issuer alone does not count as an endpoint.
    const std::pair<std::pair<std::uint16_t, const char*>, const char*> cases[] = {
        {{201, R"({"token_endpoint":"https://op/t"})"},
         "error: the provider answered 201 {\"token_endpoint\":\"https://op/t\"}"},
        {{204, ""}, "error: the provider answered 204"},
        {{301, "<a href=\"/x\">Moved</a>\n"}, "error: the provider answered 301 <a href=\"/x\">Moved</a>"},
        {{404, R"({"error":"not_found","error_description":"no such realm"})"},
         "error: the provider answered 404 not_found: no such realm"},
        {{200, "<html></html>"}, "error: the answer is not JSON, so not a discovery document"},
        {{200, ""}, "error: the answer is not JSON, so not a discovery document"},
        {{200, R"({"token_endpoint":"x"} {})"}, "error: the answer is not JSON, so not a discovery document"},
        {{200, "[]"}, "error: the answer is JSON, but not a discovery document: it names no endpoint"},
        {{200, R"("https://op/t")"}, "error: the answer is JSON, but not a discovery document: it names no endpoint"},
        {{200, R"({"issuer":"https://op"})"},
         "error: the answer is JSON, but not a discovery document: it names no endpoint"},
        {{200, R"({"authorization_endpoint":null,"token_endpoint":["https://op/t"]})"},
         "error: the answer is JSON, but not a discovery document: it names no endpoint"},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(read(answer.first, answer.second), expected) << answer.second;
}

TEST(EndpointsFrom, CopiesEachMemberOrLeavesItEmpty) {
    Discovered discovered = {{"issuer", "https://op"},
                             {"authorization_endpoint", "https://op/a "},
                             {"jwks_uri", "not checked"},
                             {"registration_endpoint", "ignored"}};
    auto endpoints = protocol::discovery::endpoints_from(discovered);
    // The members stand in the order issuer, authorization, token, userinfo, jwks, end session.
    // Values are copied untouched: the space after "/a" stays, and "not checked" passes although
    // it is no URL.
    EXPECT_EQ(endpoints, (model::Endpoints{"https://op", "https://op/a ", "", "", "not checked", ""}));
    EXPECT_EQ(protocol::discovery::endpoints_from({}), model::Endpoints{});

    // One letter per member shows a swap of two fields at once. The empty content type does not
    // stop the document from being read.
    auto full = protocol::discovery::read_answer(
        {200, 0, "",
         R"({"issuer":"i","authorization_endpoint":"a","token_endpoint":"t","userinfo_endpoint":"u",)"
         R"("jwks_uri":"j","end_session_endpoint":"e"})"});
    ASSERT_TRUE(full);
    EXPECT_EQ(protocol::discovery::endpoints_from(*full), (model::Endpoints{"i", "a", "t", "u", "j", "e"}));
}

}  // namespace
