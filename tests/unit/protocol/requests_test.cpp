/*
 * Checks the request that each workflow step builds from a model::Run. Most tests take a fixture
 * run, change its config, options or artifacts, ask for one step and compare the StepRequest:
 * ready with an HttpRequest, waiting for the result of an earlier step, or blocked with a reason.
 * Small helpers build the expected params, which are plain, taken from a step, or secret
 * placeholders with an empty value. The tests at the end call the building blocks directly: client
 * authentication, merging of extra params, and the URL with its query.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "model/step_request.hpp"
#include "protocol/requests.hpp"
#include "run_fixture.hpp"
#include "workflows/catalogue.hpp"

namespace {

using model::ClientAuth;
using model::Fill;
using model::HttpRequest;
using model::Param;
using model::StepKey;
using model::StepRequest;
using model::WorkflowId;
using Params = std::vector<Param>;
namespace requests = protocol::requests;

Param plain(std::string name, std::string value) { return Param::make(std::move(name), std::move(value)); }

// An expected param whose value an earlier step produced: what names the artifact and step is the
// number of the producing step. The secret flag is set afterwards. The tests expect it on tokens
// and on the signed assertion, but not on the code or the code_verifier.
Param from(std::string name, std::string value, std::string what, std::uint32_t step, bool secret = false) {
    auto param = Param::from_step(std::move(name), std::move(value), std::move(what), step);
    param.secret = secret;
    return param;
}

// The value stays empty and fill says which credential belongs there, so comparing against this
// also proves that the built request holds no credential text in that param.
Param placeholder(std::string name, Fill fill) {
    Param param = plain(std::move(name), "");
    param.secret = true;
    param.fill = fill;
    return param;
}

// Compared as their JSON forms, which show every field when they differ.
std::string text(const StepRequest& request) { return json::to_compact(request); }
// The order of the params is part of the comparison, because a JSON array keeps it. A test fails
// when a param moves, even if names and values are right.
std::string text(const Params& params) { return json::to_compact(params); }

StepRequest ready(std::string method, std::string url, Params headers, Params params) {
    return StepRequest::ready(HttpRequest{std::move(method), std::move(url), std::move(headers), std::move(params)});
}

// Goes through the catalogue with the run's own workflow, so one key can lead to different
// requests: StepKey::Token is a code exchange, a JWT bearer grant or a client credentials grant,
// depending on the run.
StepRequest request_of(const model::Run& run, StepKey key) {
    return workflows::workflow(run.workflow).request(key, run);
}

// The params of a ready request, or a failure naming the state it was in.
Params params_of(const StepRequest& request) {
    // Returns a copy because callers often pass a temporary, as in params_of(request_of(...)), and
    // a reference into it would dangle. The failure below is recorded with ADD_FAILURE since the
    // fatal ASSERT macros work only in functions that return void.
    if (auto ready = std::get_if<StepRequest::Ready>(&request.state)) return ready->request.params;
    ADD_FAILURE() << "not ready: " << text(request);
    return {};
}

// A request that is not ready gives an empty list and also a recorded failure, so EXPECT_FALSE on
// the result cannot pass unnoticed for the wrong reason.
bool has_param(const StepRequest& request, std::string_view name) {
    auto params = params_of(request);
    return std::ranges::any_of(params, [&](const Param& p) { return p.name == name; });
}

model::Run code_run() { return test_runs::run_of(WorkflowId::AuthorizationCode); }

// Stores a token answer as if the token step had run. The run is taken and returned by value, so
// the call can wrap code_run() directly.
model::Run with_tokens(model::Run run, nlohmann::json tokens) {
    run.artifacts.tokens = std::move(tokens);
    return run;
}

// ---------------------------------------------------------------- authorize

TEST(AuthorizeRequest, CarriesTheCodeRequestWithNonceAndChallenge) {
    auto run = code_run();
    EXPECT_EQ(
        text(requests::authorize_request(run)),
        text(ready("GET", "https://idp.test/authorize", {},
                   {plain("response_type", "code"), plain("client_id", "app"),
                    plain("redirect_uri", "http://127.0.0.1:8400/callback"), plain("scope", "openid profile"),
                    plain("state", "the-state"), plain("nonce", "the-nonce"),
                    plain("code_challenge", test_runs::rfc7636_challenge), plain("code_challenge_method", "S256")})));
    // The way through the workflow must give the same request as the builder, which is why the
    // other authorize tests can call the builder alone.
    EXPECT_EQ(text(request_of(run, StepKey::Authorize)), text(requests::authorize_request(run)));
}

TEST(AuthorizeRequest, ChallengeIsTheS256OfTheVerifier) {
    EXPECT_EQ(requests::code_challenge(test_runs::rfc7636_verifier), test_runs::rfc7636_challenge);
    // A SHA-256 hash has 32 bytes, or 256 bits. Base64url holds 6 bits per character, so without
    // padding that makes 43 characters whatever the length of the verifier, zero included.
    EXPECT_EQ(requests::code_challenge("").size(), 43u);
}

TEST(AuthorizeRequest, WithoutPkceHasNoChallenge) {
    auto run = code_run();
    run.options.pkce = false;
    auto request = requests::authorize_request(run);
    // The challenge and its method go together: one without the other would be a broken PKCE
    // request. The state is looked at as well, to show that the rest of the request is still
    // there.
    EXPECT_FALSE(has_param(request, "code_challenge"));
    EXPECT_FALSE(has_param(request, "code_challenge_method"));
    EXPECT_TRUE(has_param(request, "state"));
}

TEST(AuthorizeRequest, NonceOnlyForTheExactWordOpenid) {
    // The scope is split at white space and one of the words must equal "openid". The tab and the
    // ideographic space U+3000 separate words, a comma does not, so "openid,profile" is a single
    // different word. Letter case counts.
    const std::pair<const char*, bool> cases[] = {
        {"profile openid email", true},
        {"openid", true},
        {"\topenid\u3000profile ", true},
        {"OpenID profile", false},
        {"openid,profile", false},
        {"profile", false},
        {"openidx", false},
        {"", false},
    };
    for (const auto& [scope, nonce] : cases) {
        auto run = code_run();
        run.config.client.scope = scope;
        EXPECT_EQ(has_param(requests::authorize_request(run), "nonce"), nonce) << scope;
    }
}

TEST(AuthorizeRequest, EmptyValuesLeaveNoParam) {
    auto run = code_run();
    // Neither scope nor state is an entry that this step checks, so the request is ready although
    // both are empty. The nonce goes too, since an empty scope has no "openid" in it.
    run.config.client.scope = "";
    run.values.state = "";
    run.options.pkce = false;
    EXPECT_EQ(text(params_of(requests::authorize_request(run))),
              text({plain("response_type", "code"), plain("client_id", "app"),
                    plain("redirect_uri", "http://127.0.0.1:8400/callback")}));

    // Entries that were not checked are sent as stored, but not when empty.
    run.config.ignore_validation = true;
    // These three are the entries checked for this step, and only ignore_validation lets them
    // through empty. The two params disappear while the endpoint becomes an empty URL, which
    // leaves response_type alone.
    run.config.client.client_id = "";
    run.config.client.redirect_uri = "";
    run.config.endpoints.authorization_endpoint = "";
    EXPECT_EQ(text(requests::authorize_request(run)), text(ready("GET", "", {}, {plain("response_type", "code")})));
}

TEST(AuthorizeRequest, ExtrasReplaceInPlaceOrFollow) {
    auto run = code_run();
    run.options.pkce = false;
    // The name " scope " is trimmed, matches the scope already in the list and takes over its
    // position with the new value. "prompt" matches nothing and goes to the end.
    run.config.client.extra_authorize = {plain(" scope ", "openid email"), plain("prompt", "login")};
    EXPECT_EQ(text(params_of(requests::authorize_request(run))),
              text({plain("response_type", "code"), plain("client_id", "app"),
                    plain("redirect_uri", "http://127.0.0.1:8400/callback"), plain("scope", "openid email"),
                    plain("state", "the-state"), plain("nonce", "the-nonce"), plain("prompt", "login")}));

    // An empty scope was removed before the merge: the extra comes last.
    run.config.client.scope = "";
    // There is no nonce here although the extra scope contains "openid": the nonce depends on the
    // configured scope, not on the scope that results from the merge.
    EXPECT_EQ(text(params_of(requests::authorize_request(run))),
              text({plain("response_type", "code"), plain("client_id", "app"),
                    plain("redirect_uri", "http://127.0.0.1:8400/callback"), plain("state", "the-state"),
                    plain("scope", "openid email"), plain("prompt", "login")}));
}

// ---------------------------------------------------------------- entry checks

TEST(EntryChecks, BlockOnTheFirstBlankEntryUnlessValidationIsIgnored) {
    using Edit = std::function<void(model::RunConfig&)>;
    // The edit blanks one or more entries of a run that is otherwise complete, and reason names
    // the first blank one in the order of checking. For authorize that order is
    // authorization_endpoint, client_id, redirect_uri, which the first three rows show by leaving
    // one fewer of them blank each time. White space alone counts as blank.
    struct Case {
        WorkflowId workflow;
        StepKey key;
        Edit edit;
        const char* reason;
    };
    // Supplies every artifact that the steps below depend on. Without them a step could answer
    // that it is waiting, and the second half of the loop could not expect a ready request.
    auto run_with_everything = [](WorkflowId workflow) {
        auto run = test_runs::run_of(workflow);
        run.artifacts.code = "the-code";
        run.artifacts.assertion = "a.b.c";
        run.artifacts.tokens = {{"access_token", "at"}, {"refresh_token", "rt"}, {"id_token", "it"}};
        return run;
    };
    const Case cases[] = {
        {WorkflowId::AuthorizationCode, StepKey::Authorize,
         [](auto& c) { c.endpoints.authorization_endpoint = c.client.client_id = c.client.redirect_uri = " "; },
         "authorization_endpoint is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Authorize,
         [](auto& c) { c.client.client_id = c.client.redirect_uri = ""; },
         "client_id is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Authorize, [](auto& c) { c.client.redirect_uri = "\t"; },
         "redirect_uri is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Token, [](auto& c) { c.endpoints.token_endpoint = ""; },
         "token_endpoint is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Userinfo, [](auto& c) { c.endpoints.userinfo_endpoint = ""; },
         "userinfo_endpoint is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Refresh, [](auto& c) { c.endpoints.token_endpoint = ""; },
         "token_endpoint is empty: fill it in under Configure"},
        {WorkflowId::AuthorizationCode, StepKey::Logout, [](auto& c) { c.endpoints.end_session_endpoint = ""; },
         "end_session_endpoint is empty: fill it in under Configure"},
        {WorkflowId::JwtBearer, StepKey::Token, [](auto& c) { c.endpoints.token_endpoint = "  "; },
         "token_endpoint is empty: fill it in under Configure"},
        {WorkflowId::ClientCredentials, StepKey::Token, [](auto& c) { c.endpoints.token_endpoint = ""; },
         "token_endpoint is empty: fill it in under Configure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(model::name_of(c.workflow)) + " " + std::string(model::name_of(c.key)));
        auto run = run_with_everything(c.workflow);
        c.edit(run.config);
        EXPECT_EQ(text(request_of(run, c.key)), text(StepRequest::blocked(c.reason)));
        // The blank entry stays as it is and only the flag changes, so a ready request now shows
        // that the entry check alone had blocked the step.
        run.config.ignore_validation = true;
        EXPECT_TRUE(std::holds_alternative<StepRequest::Ready>(request_of(run, c.key).state));
    }
}

TEST(EntryChecks, IgnoredValidationSendsToAnEmptyUrl) {
    auto run = test_runs::run_of(WorkflowId::ClientCredentials);
    run.config.endpoints.token_endpoint = "";
    run.config.ignore_validation = true;
    // The empty endpoint is passed on as the URL and the request still counts as ready. The
    // fixture's client uses no authentication, which adds client_id after the grant's own params.
    EXPECT_EQ(text(request_of(run, StepKey::Token)),
              text(ready("POST", "", {},
                         {plain("grant_type", "client_credentials"), plain("scope", "openid profile"),
                          plain("client_id", "app")})));
}

// ---------------------------------------------------------------- authorization code, back channel

TEST(CodeExchange, WaitsForTheCodeFromTheAuthorizeStep) {
    auto run = code_run();
    // In this workflow the authorize step has number 2 and the token step number 3. The number is
    // looked up in the run's step list, not fixed in the builder.
    EXPECT_EQ(text(request_of(run, StepKey::Token)), text(StepRequest::waiting("the code", 2)));
    // A run whose step list lacks the producing step names step 0.
    run.steps.clear();
    EXPECT_EQ(text(request_of(run, StepKey::Token)), text(StepRequest::waiting("the code", 0)));
}

TEST(CodeExchange, SendsCodeRedirectAuthenticationVerifierAndExtras) {
    auto run = code_run();
    run.artifacts.code = "the-code";
    run.config.client.client_auth = ClientAuth::ClientSecretPost;
    // The second extra has a value but a blank name, so it must not show up in the request.
    run.config.client.extra_token = {plain("resource", "https://api.test"), plain("  ", "ignored")};
    // The order is the grant's own params, then client authentication, then the verifier, then the
    // extras. The verifier is credited to step 2, where its challenge was sent. The extras come
    // last because they are merged into a finished list, where they can also replace a param.
    EXPECT_EQ(text(request_of(run, StepKey::Token)),
              text(ready("POST", "https://idp.test/token", {},
                         {plain("grant_type", "authorization_code"), from("code", "the-code", "code", 2),
                          plain("redirect_uri", "http://127.0.0.1:8400/callback"), plain("client_id", "app"),
                          placeholder("client_secret", Fill::ClientSecret),
                          from("code_verifier", test_runs::rfc7636_verifier, "code_verifier", 2),
                          plain("resource", "https://api.test")})));

    // Without PKCE there is no verifier; an empty redirect URI is still sent.
    run.options.pkce = false;
    // Without authentication the client still names itself with client_id, so only the
    // client_secret placeholder drops out.
    run.config.client.client_auth = ClientAuth::None;
    // The authorize request leaves out an empty redirect_uri, but the code exchange keeps the
    // param with an empty value.
    run.config.client.redirect_uri = "";
    run.config.client.extra_token.clear();
    run.config.ignore_validation = true;
    EXPECT_EQ(text(params_of(request_of(run, StepKey::Token))),
              text({plain("grant_type", "authorization_code"), from("code", "the-code", "code", 2),
                    plain("redirect_uri", ""), plain("client_id", "app")}));
}

TEST(Userinfo, WaitsUntilTheTokenAnswerHoldsAnAccessToken) {
    // Only a non-empty string inside an object counts as an access token. Each other shape must
    // read as "not there yet" and must not end in an exception, which nlohmann::json throws when a
    // value is read as the wrong type.
    const std::pair<const char*, std::optional<nlohmann::json>> cases[] = {
        {"no token answer", std::nullopt},
        {"empty string", nlohmann::json{{"access_token", ""}}},
        {"a number", nlohmann::json{{"access_token", 5}}},
        {"no member", nlohmann::json{{"id_token", "x"}}},
        {"not an object", nlohmann::json::array({"access_token"})},
        {"a string answer", nlohmann::json("access_token")},
    };
    for (const auto& [what, tokens] : cases) {
        auto run = code_run();
        run.artifacts.tokens = tokens;
        EXPECT_EQ(text(request_of(run, StepKey::Userinfo)), text(StepRequest::waiting("the access token", 3))) << what;
    }
}

TEST(Userinfo, SendsTheAccessTokenAsASecretBearerHeader) {
    auto run = with_tokens(code_run(), {{"access_token", "at-1"}, {"token_type", "Bearer"}});
    // Extra token params belong to requests to the token endpoint. Setting one here shows that it
    // stays out of the userinfo request.
    run.config.client.extra_token = {plain("resource", "x")};
    // The token travels in the header alone and the param list stays empty. The whole header value
    // is marked secret, "Bearer " included, while its source is still named access_token.
    EXPECT_EQ(text(request_of(run, StepKey::Userinfo)),
              text(ready("GET", "https://idp.test/userinfo",
                         {from("Authorization", "Bearer at-1", "access_token", 3, true)}, {})));
}

TEST(Refresh, WaitsForATokenAnswerThenNeedsARefreshToken) {
    auto run = code_run();
    // With no token answer yet, the token step can still deliver a refresh token, so this step
    // waits. Once an answer is there without a usable one, waiting would not help, so the step is
    // blocked with advice. An empty string counts as no refresh token.
    EXPECT_EQ(text(request_of(run, StepKey::Refresh)), text(StepRequest::waiting("a refresh token", 3)));
    run = with_tokens(code_run(), {{"access_token", "at"}, {"refresh_token", ""}});
    EXPECT_EQ(text(request_of(run, StepKey::Refresh)),
              text(StepRequest::blocked("the provider gave no refresh token: its client may not be allowed one, or "
                                        "the offline_access scope is needed")));
}

TEST(Refresh, SendsTheRefreshTokenAsSecretWithAuthenticationAndExtrasButNoScope) {
    auto run = with_tokens(code_run(), {{"access_token", "at"}, {"refresh_token", "rt-1"}});
    run.config.client.client_auth = ClientAuth::PrivateKeyJwt;
    // The configured scope "openid profile" is not sent on refresh. A scope can get in only as an
    // extra, which is why it appears last and with the value "openid".
    run.config.client.extra_token = {plain("scope", "openid")};
    EXPECT_EQ(text(request_of(run, StepKey::Refresh)),
              text(ready("POST", "https://idp.test/token", {},
                         {plain("grant_type", "refresh_token"), from("refresh_token", "rt-1", "refresh_token", 3, true),
                          plain("client_id", "app"),
                          plain("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"),
                          placeholder("client_assertion", Fill::ClientAssertion), plain("scope", "openid")})));
}

TEST(Logout, WaitsForTheIdToken) {
    // A token answer without an ID token leaves logout waiting, whereas a missing refresh token
    // blocks the refresh step.
    auto run = with_tokens(code_run(), {{"access_token", "at"}});
    EXPECT_EQ(text(request_of(run, StepKey::Logout)), text(StepRequest::waiting("the ID token", 3)));
}

TEST(Logout, SendsTheHintAndTheWayBackOnlyWhenThereIsOne) {
    auto run = with_tokens(code_run(), {{"id_token", "h.p.s"}});
    run.config.client.extra_authorize = {plain("ui_locales", "de")};  // not for logout
    EXPECT_EQ(
        text(request_of(run, StepKey::Logout)),
        text(ready("GET", "https://idp.test/logout", {},
                   {from("id_token_hint", "h.p.s", "id_token", 3, true), plain("client_id", "app"),
                    plain("post_logout_redirect_uri", "http://127.0.0.1:8400/bye"), plain("state", "the-state")})));

    // The state is of use only when the browser is sent back, so it is tied to
    // post_logout_redirect_uri. When that entry is blank, white space included, both params are
    // left out.
    run.config.client.post_logout_redirect_uri = " \t";
    EXPECT_EQ(text(params_of(request_of(run, StepKey::Logout))),
              text({from("id_token_hint", "h.p.s", "id_token", 3, true), plain("client_id", "app")}));

    // An empty client_id is dropped here, not sent empty as add_client_auth would do. The hint
    // alone still makes a ready request.
    run.config.client.client_id = "";
    run.config.ignore_validation = true;
    EXPECT_EQ(text(params_of(request_of(run, StepKey::Logout))),
              text({from("id_token_hint", "h.p.s", "id_token", 3, true)}));
}

// ---------------------------------------------------------------- JWT bearer and client credentials

TEST(JwtBearer, WaitsForTheSignedAssertion) {
    auto run = test_runs::run_of(WorkflowId::JwtBearer);
    // Step 2 of this workflow produces the assertion, just as step 2 of the code workflow produces
    // the code.
    EXPECT_EQ(text(request_of(run, StepKey::Token)), text(StepRequest::waiting("the assertion", 2)));
}

TEST(JwtBearer, SendsTheAssertionAndAuthenticatesOnlyWhenAskedTo) {
    auto run = test_runs::run_of(WorkflowId::JwtBearer);
    run.artifacts.assertion = "h.c.s";
    // The scope is trimmed only to decide whether it is blank. If it is not, it is sent as stored,
    // with its outer spaces; the blank one further down is left out.
    run.config.client.scope = " api.read ";
    const auto grant = plain("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
    const auto assertion = from("assertion", "h.c.s", "assertion", 2, true);
    // With ClientAuth::None this grant sends no client_id at all, unlike the code exchange and
    // client credentials, which still send it.
    EXPECT_EQ(text(request_of(run, StepKey::Token)),
              text(ready("POST", "https://idp.test/token", {}, {grant, assertion, plain("scope", " api.read ")})));

    run.config.client.scope = "  ";
    // Basic authentication adds a header and no param, so the extra follows the assertion
    // directly.
    run.config.client.client_auth = ClientAuth::ClientSecretBasic;
    run.config.client.extra_token = {plain("audience", "x")};
    EXPECT_EQ(text(request_of(run, StepKey::Token)),
              text(ready("POST", "https://idp.test/token", {placeholder("Authorization", Fill::BasicAuth)},
                         {grant, assertion, plain("audience", "x")})));
}

TEST(ClientCredentials, AuthenticatesWithEveryMethodNoneIncluded) {
    struct Case {
        ClientAuth auth;
        Params headers;
        Params params;
    };
    const auto grant = plain("grant_type", "client_credentials");
    const auto scope = plain("scope", "openid profile");
    // The scope comes before whatever authentication adds. ClientAuth::None still sends client_id,
    // while Basic does not repeat it as a param, because the Authorization header carries the
    // client's name along with its secret.
    const Case cases[] = {
        {ClientAuth::None, {}, {grant, scope, plain("client_id", "app")}},
        {ClientAuth::ClientSecretBasic, {placeholder("Authorization", Fill::BasicAuth)}, {grant, scope}},
        {ClientAuth::ClientSecretPost,
         {},
         {grant, scope, plain("client_id", "app"), placeholder("client_secret", Fill::ClientSecret)}},
    };
    for (const auto& c : cases) {
        auto run = test_runs::run_of(WorkflowId::ClientCredentials);
        run.config.client.client_auth = c.auth;
        EXPECT_EQ(text(request_of(run, StepKey::Token)),
                  text(ready("POST", "https://idp.test/token", c.headers, c.params)))
            << model::name_of(c.auth);
    }
}

TEST(StepsWithoutRequest, AreBlockedWithTheirKey) {
    struct Case {
        WorkflowId workflow;
        StepKey key;
        const char* reason;
    };
    // The rows mix steps that do their work without a request, such as configure, with keys that
    // lead to a request only in another workflow, such as refresh under client credentials. Both
    // get the same answer, so any of these keys can be asked for without checking the workflow
    // first.
    const Case cases[] = {
        {WorkflowId::AuthorizationCode, StepKey::Configure, "step \"configure\" sends no request of its own"},
        {WorkflowId::AuthorizationCode, StepKey::Assertion, "step \"assertion\" sends no request of its own"},
        {WorkflowId::JwtBearer, StepKey::Configure, "step \"configure\" sends no request of its own"},
        {WorkflowId::JwtBearer, StepKey::Assertion, "step \"assertion\" sends no request of its own"},
        {WorkflowId::JwtBearer, StepKey::Userinfo, "step \"userinfo\" sends no request of its own"},
        {WorkflowId::ClientCredentials, StepKey::Configure, "step \"configure\" sends no request of its own"},
        {WorkflowId::ClientCredentials, StepKey::Authorize, "step \"authorize\" sends no request of its own"},
        {WorkflowId::ClientCredentials, StepKey::Refresh, "step \"refresh\" sends no request of its own"},
        {WorkflowId::ClientCredentials, StepKey::Logout, "step \"logout\" sends no request of its own"},
    };
    for (const auto& c : cases) {
        auto run = test_runs::run_of(c.workflow);
        EXPECT_EQ(text(request_of(run, c.key)), text(StepRequest::blocked(c.reason)));
    }
}

TEST(StepRequests, LeaveTheRunAsItWas) {
    // The run holds all the artifacts, so the builders go through to a full request and do not
    // stop early at a waiting answer. Configure adds the blocked case.
    auto run = with_tokens(code_run(), {{"access_token", "at"}, {"refresh_token", "rt"}, {"id_token", "it"}});
    run.artifacts.code = "c";
    const auto before = run;
    for (auto key :
         {StepKey::Configure, StepKey::Authorize, StepKey::Token, StepKey::Userinfo, StepKey::Refresh, StepKey::Logout})
        (void)request_of(run, key);
    EXPECT_EQ(run, before);
}

// ---------------------------------------------------------------- building blocks

TEST(Post, IsAnEmptyPostOfTheAddress) {
    // Callers append their own headers and params to this, so both lists must start out empty.
    EXPECT_EQ(requests::post("https://idp.test/token"), (HttpRequest{"POST", "https://idp.test/token", {}, {}}));
}

TEST(ClientAuthentication, AppendsTheMethodsParamsAndPlaceholders) {
    struct Case {
        ClientAuth auth;
        Params headers;
        Params params;
    };
    // Stands for a grant param that was there first. It must stay in front, since client
    // authentication appends and does not replace.
    const auto before = plain("grant_type", "x");
    const Case cases[] = {
        {ClientAuth::None, {}, {before, plain("client_id", "")}},
        {ClientAuth::ClientSecretBasic,
         {plain("Accept", "text/plain"), placeholder("Authorization", Fill::BasicAuth)},
         {before}},
        {ClientAuth::ClientSecretPost,
         {},
         {before, plain("client_id", ""), placeholder("client_secret", Fill::ClientSecret)}},
        {ClientAuth::PrivateKeyJwt,
         {},
         {before, plain("client_id", ""),
          plain("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"),
          placeholder("client_assertion", Fill::ClientAssertion)}},
    };
    for (const auto& c : cases) {
        HttpRequest request = requests::post("https://idp.test/token");
        request.params.push_back(before);
        // Only this row expects a header, so only here does an earlier header show that the new
        // one is added after it.
        if (c.auth == ClientAuth::ClientSecretBasic) request.headers.push_back(plain("Accept", "text/plain"));
        model::ClientConfig client;
        client.client_auth = c.auth;  // the client_id is taken as stored, empty too
        requests::add_client_auth(request, client);
        EXPECT_EQ(text(request.headers), text(c.headers)) << model::name_of(c.auth);
        EXPECT_EQ(text(request.params), text(c.params)) << model::name_of(c.auth);
    }
}

TEST(WithExtra, MergesByTheRulesOfReplacementAndAppending) {
    struct Case {
        const char* what;
        Params params;
        Params extras;
        Params merged;
    };
    // Each extra takes the place of the first original param of the same name, once. With
    // prompt=none and a=1 given, prompt=login replaces the first entry and prompt=consent goes to
    // the end. An extra that was appended is not replaced by a later one, so two new prompts both
    // remain. Just name and value are taken from an extra, and a replaced param loses its old
    // source and secret flag with its value.
    const Case cases[] = {
        {"two new ones are both appended",
         {plain("a", "1")},
         {plain("prompt", "login"), plain("prompt", "consent")},
         {plain("a", "1"), plain("prompt", "login"), plain("prompt", "consent")}},
        {"the first replaces, the second follows",
         {plain("prompt", "none"), plain("a", "1")},
         {plain("prompt", "login"), plain("prompt", "consent")},
         {plain("prompt", "login"), plain("a", "1"), plain("prompt", "consent")}},
        {"only the first of two existing is replaced",
         {plain("x", "1"), plain("x", "2")},
         {plain("x", "3")},
         {plain("x", "3"), plain("x", "2")}},
        {"names are trimmed and compared exactly",
         {plain("scope", "s"), plain("Prompt", "p")},
         {plain("\u3000scope\t", "t"), plain("prompt", "q")},
         {plain("scope", "t"), plain("Prompt", "p"), plain("prompt", "q")}},
        {"blank names are skipped", {plain("a", "1")}, {plain("", "x"), plain(" \n", "y")}, {plain("a", "1")}},
        {"empty values stay", {plain("a", "1")}, {plain("a", ""), plain("b", "")}, {plain("a", ""), plain("b", "")}},
        {"values are kept as stored", {}, {plain("b", " spaced ")}, {plain("b", " spaced ")}},
        {"into nothing", {}, {}, {}},
        {"the source, secret flag and fill of an extra stay behind",
         {plain("a", "1")},
         {from("a", "2", "code", 2, true), placeholder("b", Fill::ClientSecret)},
         {plain("a", "2"), plain("b", "")}},
        {"a replaced param can be anything",
         {from("code", "c", "code", 2, true)},
         {plain("code", "d")},
         {plain("code", "d")}},
    };
    for (const auto& c : cases) {
        // with_extra changes the list in place, and the rows are const, so it works on a copy.
        auto params = c.params;
        requests::with_extra(params, c.extras);
        EXPECT_EQ(text(params), text(c.merged)) << c.what;
    }
}

TEST(UrlWithParams, AppendsTheParamsAsAFormEncodedQuery) {
    struct Case {
        const char* url;
        Params params;
        const char* expected;
    };
    // The query starts with "?", continues an existing one with "&" and adds no separator after a
    // bare "?". A fragment stays behind the query. Values are form-encoded from their UTF-8 bytes,
    // so U+00E9 becomes %C3%A9. The address is normalised on the way: the row with
    // ":443/a/../authorize" loses its default port and its dot segment.
    const Case cases[] = {
        {"https://idp.test/authorize",
         {plain("response_type", "code"), plain("scope", "openid profile")},
         "https://idp.test/authorize?response_type=code&scope=openid+profile"},
        {"https://idp.test/authorize?tenant=a",
         {plain("state", "s/t")},
         "https://idp.test/authorize?tenant=a&state=s%2Ft"},
        {"https://idp.test/authorize?tenant=a#frag",
         {plain("x", "\u00E9&=")},
         "https://idp.test/authorize?tenant=a&x=%C3%A9%26%3D#frag"},
        {"https://idp.test/authorize?", {plain("a", "")}, "https://idp.test/authorize?a="},
        {"HTTPS://IdP.Test:443/a/../authorize", {}, "https://idp.test/authorize"},
        {"https://idp.test", {plain("a", "1"), plain("a", "2")}, "https://idp.test/?a=1&a=2"},
        {"http://127.0.0.1:8400/end?", {}, "http://127.0.0.1:8400/end?"},
    };
    for (const auto& c : cases) {
        // The header is there to show that headers have no effect on the URL.
        HttpRequest request{"GET", c.url, {plain("Authorization", "ignored")}, c.params};
        auto url = requests::url_with_params(request);
        // This has to be fatal, because the next line dereferences the result, which is valid only
        // if there is a value.
        ASSERT_TRUE(url) << c.url << ": " << url.error();
        EXPECT_EQ(*url, c.expected);
    }
}

TEST(UrlWithParams, RefusesWhatIsNotAnAbsoluteUrl) {
    // The message quotes the address as given and adds the URL parser's reason. Port 99999 is
    // refused because ports end at 65535.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\" is not a URL: relative URL without a base"},
        {"/authorize", "\"/authorize\" is not a URL: relative URL without a base"},
        {"https://", "\"https://\" is not a URL: empty host"},
        {"https://idp.test:99999/", "\"https://idp.test:99999/\" is not a URL: invalid port number"},
    };
    for (const auto& [url, error] : cases) {
        auto result = requests::url_with_params(HttpRequest{"GET", url, {}, {plain("a", "1")}});
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), error);
    }
}

}  // namespace
