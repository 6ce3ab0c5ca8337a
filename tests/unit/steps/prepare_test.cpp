// Preparing a step: which plan a run's step becomes, the errors that stop it
// before anything is performed, and which secrets a plan needs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/requests.hpp"
#include "run_fixture.hpp"
#include "step_fixture.hpp"
#include "steps/prepare.hpp"
#include "workflows/catalogue.hpp"

namespace {

using error::ErrorCode;
using model::Param;
using model::StepKey;
using model::WorkflowId;
using steps::Plan;

// The code and all three tokens are filled in, so the token, refresh, userinfo and logout requests
// come out ready instead of waiting for an earlier step. The ID token "a.b.c" turns up again as
// id_token_hint in the logout address checked further down.
model::Run signed_in_run() {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.artifacts.code = "the-code";
    run.artifacts.tokens = nlohmann::json{{"access_token", "at"}, {"id_token", "a.b.c"}, {"refresh_token", "rt"}};
    return run;
}

// Folds a result into one comparable string: the code text, a space, then the message. A success
// gives "a plan", so a case that wrongly succeeds shows a readable mismatch and plan.error() is
// not touched when there is no error.
std::string failure(const error::AppResult<Plan>& plan) {
    if (plan) return "a plan";
    return std::string(error::code_text(plan.error().code)) + " " + plan.error().message;
}

TEST(Prepare, RefusesWhatCannotBeSentWithTheCommandsError) {
    auto code_flow = test_runs::run_of(WorkflowId::AuthorizationCode);
    // Built on the signed-in run so that the code is present. The blank endpoint is then the one
    // thing in the way, and the answer is the blocked error, not the waiting one.
    auto no_endpoint = signed_in_run();
    no_endpoint.config.endpoints.token_endpoint = " ";
    auto bad_url = code_flow;
    // A non-blank endpoint gets past the emptiness test and fails later, when the browser address
    // is parsed.
    bad_url.config.endpoints.authorization_endpoint = "no scheme";
    // A complete, well-formed request, to show that even this does not get Configure past its
    // refusal.
    model::HttpRequest edited{"GET", "https://idp.test/x", {}, {}};

    struct Case {
        const char* name;
        model::Run run;
        StepKey key;
        std::optional<model::HttpRequest> edited;
        std::string expected;
    };
    const Case cases[] = {
        {"a step the workflow lacks",
         test_runs::run_of(WorkflowId::ClientCredentials),
         StepKey::Logout,
         {},
         "not_found this run has no step \"logout\""},
        {"configure",
         code_flow,
         StepKey::Configure,
         {},
         "invalid_input Configure fetches the well-known document with discover_run"},
        {"configure, edited", code_flow, StepKey::Configure, edited,
         "invalid_input Configure fetches the well-known document with discover_run"},
        {"waiting", code_flow, StepKey::Token, {}, "invalid_input waits for the code from step 2"},
        {"blocked",
         no_endpoint,
         StepKey::Token,
         {},
         "invalid_input token_endpoint is empty: fill it in under Configure"},
        {"browser address",
         bad_url,
         StepKey::Authorize,
         {},
         "invalid_input \"no scheme\" is not a URL: relative URL without a base"},
        {"edited browser address", code_flow, StepKey::Authorize, model::HttpRequest{"GET", "/relative", {}, {}},
         "invalid_input \"/relative\" is not a URL: relative URL without a base"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(steps::prepare(c.run, c.key, c.edited)), c.expected);
    }
}

TEST(Prepare, AnEditedRequestIsUsedAsItIs) {
    // The workflow would answer waiting (no code yet) and blocked (no endpoint).
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.config.endpoints.token_endpoint.clear();
    // The address is deliberately unparseable. A request that is sent goes into the plan unparsed,
    // whereas a browser step has to turn its request into an address and so refuses "/relative" in
    // the cases above.
    model::HttpRequest edited{"POST", "not even a url", {}, {Param::make("grant_type", "anything")}};
    auto plan = steps::prepare(run, StepKey::Token, edited);
    ASSERT_TRUE(plan) << failure(plan);
    // Comparing the variants checks the alternative and its fields together. The key set address
    // still comes from the run's endpoints, since the edited request has no place for it.
    EXPECT_EQ(plan->value, (Plan{Plan::Send{edited, "https://idp.test/jwks", steps::StepKind::Tokens}}).value);
}

// An edited request does not turn signing into sending: the GET to "x" is dropped and the plan
// stays a Sign. Dropping this rule would send the edited request where an assertion has to be
// signed.
TEST(Prepare, TheSigningStepIsSignedWhateverIsEdited) {
    auto run = test_runs::run_of(WorkflowId::JwtBearer);
    auto plan = steps::prepare(run, StepKey::Assertion, model::HttpRequest{"GET", "x", {}, {}});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(std::holds_alternative<Plan::Sign>(plan->value));
}

TEST(Prepare, SignInOpensTheAuthorizationAddressAndCatchesTheRedirectUri) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    auto plan = steps::prepare(run, StepKey::Authorize, std::nullopt);
    ASSERT_TRUE(plan) << failure(plan);
    // get_if gives null for another alternative, so a wrong kind of plan stops at the assertion
    // below instead of throwing.
    auto* browse = std::get_if<Plan::Browse>(&plan->value);
    ASSERT_NE(browse, nullptr);
    // The same run is given to the workflow directly, so the plan must carry the workflow's
    // request unchanged. std::get throws if that request is not ready.
    auto expected = workflows::workflow(run.workflow).request(StepKey::Authorize, run);
    EXPECT_EQ(browse->request, std::get<model::StepRequest::Ready>(expected.state).request);
    // The address must be the request with its parameters joined on, so the two fields of the plan
    // cannot drift apart. The literal prefix on the next line guards against both sides of this
    // comparison being wrong in the same way.
    EXPECT_EQ(browse->url, *protocol::requests::url_with_params(browse->request));
    EXPECT_TRUE(browse->url.starts_with("https://idp.test/authorize?response_type=code&client_id=app&"));
    EXPECT_EQ(browse->redirect_uri, "http://127.0.0.1:8400/callback");
    EXPECT_EQ(browse->kind, steps::StepKind::SignIn);
}

// The first parameter named exactly redirect_uri decides. If it is blank or absent, the client's
// configured address is used, and a later parameter of the same name is not tried.
TEST(Prepare, TheRedirectUriToCatchComesFromTheFirstParamUnlessItIsBlank) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    auto with = [](std::vector<Param> params) {
        return model::HttpRequest{"GET", "https://idp.test/authorize", {}, std::move(params)};
    };
    struct Case {
        const char* name;
        model::HttpRequest request;
        std::string expected;
    };
    const Case cases[] = {
        {"its own", with({Param::make("redirect_uri", "http://127.0.0.1:9/own")}), "http://127.0.0.1:9/own"},
        {"the first of two",
         with({Param::make("redirect_uri", " http://a/ "), Param::make("redirect_uri", "http://b/")}), " http://a/ "},
        {"blank first, a later one ignored",
         with({Param::make("redirect_uri", "   "), Param::make("redirect_uri", "http://127.0.0.1:9/later")}),
         "http://127.0.0.1:8400/callback"},
        {"none", with({}), "http://127.0.0.1:8400/callback"},
        {"other letter case", with({Param::make("Redirect_Uri", "http://x/")}), "http://127.0.0.1:8400/callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = steps::prepare(run, StepKey::Authorize, c.request);
        ASSERT_TRUE(plan) << failure(plan);
        EXPECT_EQ(std::get<Plan::Browse>(plan->value).redirect_uri, c.expected);
    }
    // With neither a parameter nor a configured address there is still a plan. Its redirect_uri is
    // an empty string, not an error.
    run.config.client.redirect_uri.clear();
    auto plan = steps::prepare(run, StepKey::Authorize, with({}));
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<Plan::Browse>(plan->value).redirect_uri, "");
}

TEST(Prepare, LogoutCatchesThePostLogoutRedirectUriOrNothing) {
    auto run = signed_in_run();
    auto plan = steps::prepare(run, StepKey::Logout, std::nullopt);
    ASSERT_TRUE(plan) << failure(plan);
    // This refers into plan, so the checks on it have to come before plan is assigned again below.
    // After that the alternative is fetched afresh.
    auto& browse = std::get<Plan::Browse>(plan->value);
    EXPECT_EQ(browse.redirect_uri, "http://127.0.0.1:8400/bye");
    EXPECT_EQ(browse.kind, steps::StepKind::Logout);
    EXPECT_TRUE(browse.url.starts_with("https://idp.test/logout?id_token_hint=a.b.c&client_id=app&")) << browse.url;

    // The sign-in redirect_uri is still configured here, yet the result is empty: logout does not
    // fall back to it.
    run.config.client.post_logout_redirect_uri.clear();
    plan = steps::prepare(run, StepKey::Logout, std::nullopt);
    ASSERT_TRUE(plan) << failure(plan);
    EXPECT_EQ(std::get<Plan::Browse>(plan->value).redirect_uri, "");
}

// A value of nothing but whitespace becomes nullopt, and anything else is passed on exactly as
// stored, outer spaces included.
TEST(Prepare, TokenStepsCarryTheKeySetAddressAsStoredUnlessBlank) {
    struct Case {
        const char* jwks_uri;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://idp.test/jwks", "https://idp.test/jwks"},
        {" https://idp.test/jwks ", " https://idp.test/jwks "},
        {" \t ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jwks_uri);
        auto run = signed_in_run();
        run.config.endpoints.jwks_uri = c.jwks_uri;
        // Both steps can return tokens, so both carry the address and the Tokens kind. They are
        // ready only because the run already holds a code and a refresh token.
        for (auto key : {StepKey::Token, StepKey::Refresh}) {
            auto plan = steps::prepare(run, key, std::nullopt);
            ASSERT_TRUE(plan) << failure(plan);
            EXPECT_EQ(std::get<Plan::Send>(plan->value).jwks_uri, c.expected);
            EXPECT_EQ(std::get<Plan::Send>(plan->value).kind, steps::StepKind::Tokens);
        }
        // Userinfo is sent too, but its plan has no key set address even in the rows where one is
        // configured.
        auto userinfo = steps::prepare(run, StepKey::Userinfo, std::nullopt);
        ASSERT_TRUE(userinfo) << failure(userinfo);
        EXPECT_EQ(std::get<Plan::Send>(userinfo->value).jwks_uri, std::nullopt);
        EXPECT_EQ(std::get<Plan::Send>(userinfo->value).kind, steps::StepKind::Userinfo);
    }
}

// What a plan needs follows from the fill markers in its headers and parameters, not from their
// names. A "client_secret" typed in by hand is plain text and needs nothing from the session.
TEST(Plan, NeedsOnlyTheSecretsItsRequestFills) {
    auto send_with = [](std::vector<Param> headers, std::vector<Param> params) {
        return Plan{
            Plan::Send{model::HttpRequest{"POST", "https://idp.test/token", std::move(headers), std::move(params)},
                       std::nullopt, steps::StepKind::Tokens}};
    };
    using protocol::requests::placeholder;
    struct Case {
        const char* name;
        Plan plan;
        bool client_secret;
        bool private_key;
    };
    // BasicAuth and ClientSecret fills call for the client secret, in a header or a parameter
    // alike, and ClientAssertion for the private key. Signing needs the key with no request at
    // all, while a browser plan needs neither, even with both kinds of marker in it.
    const Case cases[] = {
        {"nothing filled", send_with({}, {Param::make("client_secret", "typed in")}), false, false},
        {"Basic header", send_with({placeholder("Authorization", model::Fill::BasicAuth)}, {}), true, false},
        {"secret param", send_with({}, {placeholder("client_secret", model::Fill::ClientSecret)}), true, false},
        {"secret as a header", send_with({placeholder("X-Secret", model::Fill::ClientSecret)}, {}), true, false},
        {"client assertion", send_with({}, {placeholder("client_assertion", model::Fill::ClientAssertion)}), false,
         true},
        {"signing", Plan{Plan::Sign{}}, false, true},
        {"browser",
         Plan{Plan::Browse{model::HttpRequest{"GET",
                                              "https://idp.test/a",
                                              {placeholder("h", model::Fill::BasicAuth)},
                                              {placeholder("p", model::Fill::ClientAssertion)}},
                           "https://idp.test/a", "", steps::StepKind::SignIn}},
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.plan.needs_client_secret(), c.client_secret);
        EXPECT_EQ(c.plan.needs_private_key(), c.private_key);
    }
}

TEST(Plan, NeedsWhatEachClientAuthenticationOfATokenRequestFills) {
    for (auto auth : {model::ClientAuth::None, model::ClientAuth::ClientSecretBasic,
                      model::ClientAuth::ClientSecretPost, model::ClientAuth::PrivateKeyJwt}) {
        SCOPED_TRACE(model::name_of(auth));
        // Client credentials has no earlier step to wait for, so a fresh run gives a ready token
        // request and only the authentication method varies.
        auto run = test_runs::run_of(WorkflowId::ClientCredentials);
        run.config.client.client_auth = auth;
        auto plan = steps::prepare(run, StepKey::Token, std::nullopt);
        ASSERT_TRUE(plan) << failure(plan);
        // ClientSecretBasic and ClientSecretPost give true here and false below, PrivateKeyJwt
        // gives the reverse, and None gives false for both.
        EXPECT_EQ(plan->needs_client_secret(),
                  auth == model::ClientAuth::ClientSecretBasic || auth == model::ClientAuth::ClientSecretPost);
        EXPECT_EQ(plan->needs_private_key(), auth == model::ClientAuth::PrivateKeyJwt);
    }
}

TEST(Param, FirstOfTheNameUnlessBlank) {
    // The first "a" is blank and settles the matter, so "later" is not returned. The value of "b"
    // keeps its spaces.
    const std::vector<Param> params = {Param::make("a", "  "), Param::make("a", "later"), Param::make("b", " x "),
                                       Param::make("B", "upper")};
    EXPECT_EQ(steps::param(params, "a"), std::nullopt);
    EXPECT_EQ(steps::param(params, "b"), " x ");
    EXPECT_EQ(steps::param(params, "c"), std::nullopt);
    // U+3000 is the ideographic space: blankness covers Unicode whitespace, not just the ASCII
    // kind.
    EXPECT_EQ(steps::param({Param::make("b", "\u3000")}, "b"), std::nullopt);
}

}  // namespace
