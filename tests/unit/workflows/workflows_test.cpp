/*
 * Checks the workflow catalogue from the outside: lookup by id, the JSON listing, the fresh steps
 * of a run, reading settings by name, the problems found in a configuration, and what a token
 * response is expected to carry. Expected values are mostly written out by hand, so a change of
 * order, label or rule has to be made here as well. The tests share no mutable state:
 * configurations and runs come from the test_runs fixture and are edited locally. Only the last
 * test depends on its order of calls, since it builds one run up step by step.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "run_fixture.hpp"
#include "workflows/authorization_code.hpp"
#include "workflows/catalogue.hpp"
#include "workflows/client_credentials.hpp"
#include "workflows/jwt_bearer.hpp"

namespace {

using model::ClientAuth;
using model::StepKey;
using model::WorkflowId;
using Strings = std::vector<std::string>;

// Kept in the order in which workflows::all() must list them, because
// EveryListedWorkflowComesInIdOrder compares the two position by position.
constexpr WorkflowId every_workflow[] = {WorkflowId::AuthorizationCode, WorkflowId::JwtBearer,
                                         WorkflowId::ClientCredentials};

TEST(Catalogue, LooksEachWorkflowUpByItsId) {
    for (auto id : every_workflow) EXPECT_EQ(workflows::workflow(id).id(), id);
    // The pointer form of dynamic_cast yields null on a mismatch, so a wrong concrete class shows
    // up as a failed expectation and not as an exception.
    EXPECT_NE(dynamic_cast<const workflows::authorization_code::AuthorizationCode*>(
                  &workflows::workflow(WorkflowId::AuthorizationCode)),
              nullptr);
    EXPECT_NE(dynamic_cast<const workflows::jwt_bearer::JwtBearer*>(&workflows::workflow(WorkflowId::JwtBearer)),
              nullptr);
    EXPECT_NE(dynamic_cast<const workflows::client_credentials::ClientCredentials*>(
                  &workflows::workflow(WorkflowId::ClientCredentials)),
              nullptr);
    // One instance each: the lookup hands out the same object every time.
    EXPECT_EQ(&workflows::workflow(WorkflowId::JwtBearer), &workflows::workflow(WorkflowId::JwtBearer));
}

// The whole catalogue as the front-end receives it: labels, notes, steps,
// settings, methods and required entries, every list in its order.
TEST(Catalogue, ListsTheThreeWorkflowsAsCompactJson) {
    // The pieces are adjacent literals that the compiler joins, so each comma between objects has
    // to stand inside a piece. The j delimiter is needed because labels such as "S2S (JWT bearer)"
    // contain a parenthesis followed by a quote, which would end a plain raw string early.
    const std::string expected =
        R"j([{"id":"authorization_code","label":"Authorization code","note":"code","steps":[)j"
        R"j({"key":"configure","title":"Configure","optional":false,"kind":"discovery"},)j"
        R"j({"key":"authorize","title":"Request authorization","optional":false,"kind":"sign_in"},)j"
        R"j({"key":"token","title":"Exchange code for tokens","optional":false,"kind":"tokens"},)j"
        R"j({"key":"userinfo","title":"Request userinfo","optional":false,"kind":"userinfo"},)j"
        R"j({"key":"refresh","title":"Refresh tokens","optional":true,"kind":"tokens"},)j"
        R"j({"key":"logout","title":"Log out","optional":true,"kind":"logout"}],)j"
        R"j("settings":["client_id","scope","client_auth","extra_token","redirect_uri",)j"
        R"j("post_logout_redirect_uri","pkce","extra_authorize"],)j"
        R"j("auth_methods":["none","client_secret_basic","client_secret_post","private_key_jwt"],)j"
        R"j("required":["authorization_endpoint","token_endpoint","client_id","redirect_uri"]},)j"
        R"j({"id":"jwt_bearer","label":"S2S (JWT bearer)","note":"S2S","steps":[)j"
        R"j({"key":"configure","title":"Configure","optional":false,"kind":"discovery"},)j"
        R"j({"key":"assertion","title":"Sign assertion","optional":false,"kind":"signing"},)j"
        R"j({"key":"token","title":"Exchange assertion for tokens","optional":false,"kind":"tokens"}],)j"
        R"j("settings":["client_id","scope","client_auth","extra_token","assertion"],)j"
        R"j("auth_methods":["none","client_secret_basic","client_secret_post","private_key_jwt"],)j"
        R"j("required":["token_endpoint"]},)j"
        R"j({"id":"client_credentials","label":"M2M (client credentials)","note":"M2M","steps":[)j"
        R"j({"key":"configure","title":"Configure","optional":false,"kind":"discovery"},)j"
        R"j({"key":"token","title":"Request token","optional":false,"kind":"tokens"}],)j"
        R"j("settings":["client_id","scope","client_auth","extra_token"],)j"
        R"j("auth_methods":["client_secret_post","client_secret_basic","private_key_jwt"],)j"
        R"j("required":["token_endpoint","client_id"]}])j";
    // Compared as one text, so key order, list order and spacing all count.
    EXPECT_EQ(json::to_compact(workflows::infos()), expected);
}

TEST(Catalogue, InfoCopiesTheInterface) {
    const auto& flow = workflows::workflow(WorkflowId::ClientCredentials);
    auto info = workflows::info(flow);
    EXPECT_EQ(info.id, WorkflowId::ClientCredentials);
    EXPECT_EQ(info.label, flow.label());
    EXPECT_EQ(info.note, flow.note());
    // ranges::equal compares length and then elements in order, so the two sides need not be the
    // same container type.
    EXPECT_TRUE(std::ranges::equal(info.steps, flow.steps()));
    EXPECT_TRUE(std::ranges::equal(info.settings, flow.settings()));
    EXPECT_TRUE(std::ranges::equal(info.auth_methods, flow.auth_methods()));
    EXPECT_TRUE(std::ranges::equal(info.required, flow.required()));
    // A new setup under a project without client authentication starts with this one.
    EXPECT_EQ(flow.auth_methods().front(), ClientAuth::ClientSecretPost);
}

TEST(Catalogue, EveryListedWorkflowComesInIdOrder) {
    auto all = workflows::all();
    // Must hold before the loop, which uses the same index on every_workflow and its three
    // entries.
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->id(), every_workflow[i]);
}

TEST(NewSteps, OnePendingStepPerStepOfTheWorkflow) {
    // The keys are spelled out here, while titles and optional flags are taken from the workflow's
    // own specs below.
    struct Case {
        WorkflowId workflow;
        std::vector<StepKey> keys;
    };
    const Case cases[] = {
        {WorkflowId::AuthorizationCode,
         {StepKey::Configure, StepKey::Authorize, StepKey::Token, StepKey::Userinfo, StepKey::Refresh,
          StepKey::Logout}},
        {WorkflowId::JwtBearer, {StepKey::Configure, StepKey::Assertion, StepKey::Token}},
        {WorkflowId::ClientCredentials, {StepKey::Configure, StepKey::Token}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(model::name_of(c.workflow)));
        auto steps = workflows::new_steps(c.workflow);
        auto specs = workflows::workflow(c.workflow).steps();
        // A fatal check, since the loop indexes c.keys by the length of steps.
        ASSERT_EQ(steps.size(), c.keys.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Only key, title and optional are set; the rest stays at the defaults of model::Step.
            model::Step expected;
            expected.key = c.keys[i];
            expected.title = std::string(specs[i].title);
            expected.optional = specs[i].optional;
            EXPECT_EQ(steps[i], expected) << "step " << i + 1;
            // Stated apart from the comparison above, which would still pass if the defaults of
            // model::Step themselves changed.
            EXPECT_EQ(steps[i].status, model::StepStatus::Pending);
            EXPECT_FALSE(steps[i].error || steps[i].request || steps[i].response || steps[i].finished_at);
        }
    }
    // The loop reads titles from the specs, so one literal title ties them to real text.
    EXPECT_EQ(workflows::new_steps(WorkflowId::JwtBearer)[1].title, "Sign assertion");
}

TEST(Setting, GivesTheTextEntriesAsStoredAndNothingElse) {
    auto config = test_runs::filled_config();
    config.client.scope = "  openid  ";
    // Names match exactly: a capital letter or a trailing space finds nothing. Entries that are
    // not plain text, such as pkce and client_auth, give the same empty string as unknown names,
    // so an empty result does not tell the cases apart.
    const std::pair<const char*, std::string> cases[] = {
        {"issuer", "https://idp.test"},
        {"authorization_endpoint", "https://idp.test/authorize"},
        {"token_endpoint", "https://idp.test/token"},
        {"userinfo_endpoint", "https://idp.test/userinfo"},
        {"jwks_uri", "https://idp.test/jwks"},
        {"end_session_endpoint", "https://idp.test/logout"},
        {"client_id", "app"},
        {"redirect_uri", "http://127.0.0.1:8400/callback"},
        {"post_logout_redirect_uri", "http://127.0.0.1:8400/bye"},
        {"scope", "  openid  "},  // not trimmed
        {"pkce", ""},
        {"client_auth", ""},
        {"extra_token", ""},
        {"extra_authorize", ""},
        {"assertion_header", ""},
        {"ignore_validation", ""},
        {"Token_endpoint", ""},
        {"token_endpoint ", ""},
        {"", ""},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(workflows::setting(config, name), value) << name;
}

TEST(Problems, NameEachBlankRequiredEntryInOrder) {
    using Edit = std::function<void(model::RunConfig&)>;
    // The what texts repeat between workflows, which is why a failure prints the workflow's name
    // beside them.
    struct Case {
        const char* what;
        WorkflowId workflow;
        Edit edit;
        Strings problems;
    };
    // U+3000 is the ideographic space, so blank means more than ASCII whitespace.
    const Edit blank_client_id = [](model::RunConfig& c) { c.client.client_id = " \t\u3000\n"; };
    const Edit all_empty = [](model::RunConfig& c) {
        c.endpoints.authorization_endpoint = c.endpoints.token_endpoint = "";
        c.client.client_id = c.client.redirect_uri = "";
    };
    // Used with two workflows to different effect: client credentials reports the endpoint first
    // and then the method, while JWT bearer lists none among its methods and reports the endpoint
    // alone.
    const Edit none_and_no_endpoint = [](model::RunConfig& c) {
        c.endpoints.token_endpoint = "";
        c.client.client_auth = ClientAuth::None;
    };
    // The inner lambda captures auth by value because it is called long after with_auth has
    // returned; a reference would dangle.
    const auto with_auth = [](ClientAuth auth) { return [auth](model::RunConfig& c) { c.client.client_auth = auth; }; };
    const Case cases[] = {
        {"complete", WorkflowId::AuthorizationCode, [](auto&) {}, {}},
        {"blank client_id", WorkflowId::AuthorizationCode, blank_client_id, {"client_id is empty"}},
        {"blank client_id",
         WorkflowId::ClientCredentials,
         [](model::RunConfig& c) {
             // Sets an allowed method too, so the blank client_id is the only problem whatever
             // method the fixture starts with.
             c.client.client_id = "   ";
             c.client.client_auth = ClientAuth::ClientSecretPost;
         },
         {"client_id is empty"}},
        {"blank client_id", WorkflowId::JwtBearer, blank_client_id, {}},
        {"all four empty",
         WorkflowId::AuthorizationCode,
         all_empty,
         {"authorization_endpoint is empty", "token_endpoint is empty", "client_id is empty", "redirect_uri is empty"}},
        {"only the required ones count",
         WorkflowId::AuthorizationCode,
         [](model::RunConfig& c) { c.endpoints.userinfo_endpoint = c.client.scope = ""; },
         {}},
        {"empty endpoint and none",
         WorkflowId::ClientCredentials,
         none_and_no_endpoint,
         {"token_endpoint is empty", "client authentication \"none\" is not one this workflow allows"}},
        {"none",
         WorkflowId::ClientCredentials,
         with_auth(ClientAuth::None),
         {"client authentication \"none\" is not one this workflow allows"}},
        {"basic", WorkflowId::ClientCredentials, with_auth(ClientAuth::ClientSecretBasic), {}},
        {"private key", WorkflowId::ClientCredentials, with_auth(ClientAuth::PrivateKeyJwt), {}},
        {"none", WorkflowId::JwtBearer, with_auth(ClientAuth::None), {}},
        {"none", WorkflowId::AuthorizationCode, with_auth(ClientAuth::None), {}},
        {"empty endpoint", WorkflowId::JwtBearer, none_and_no_endpoint, {"token_endpoint is empty"}},
        {"validation ignored",
         WorkflowId::AuthorizationCode,
         [&](model::RunConfig& c) {
             blank_client_id(c);
             // Ignoring validation does not silence a missing entry.
             c.ignore_validation = true;
         },
         {"client_id is empty"}},
    };
    for (const auto& c : cases) {
        // A new configuration for each case, so no edit carries over into the next.
        auto config = test_runs::filled_config();
        c.edit(config);
        EXPECT_EQ(workflows::workflow(c.workflow).problems(config), c.problems)
            << model::name_of(c.workflow) << ": " << c.what;
    }
}

TEST(TokenExpectations, OnlyTheCodeExchangeNeedsTheNonceThatWasSent) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    const auto& flow = workflows::workflow(WorkflowId::AuthorizationCode);
    // Before any sign-in no nonce went out, so none is expected.
    EXPECT_EQ(flow.token_expectations(StepKey::Token, run), (workflows::TokenExpectations{std::nullopt, true}));

    // Preparing the request does not by itself count as sending it; the test stores it in the step
    // below.
    auto sent = flow.request(StepKey::Authorize, run);
    ASSERT_TRUE(std::holds_alternative<model::StepRequest::Ready>(sent.state));
    // A reference into run.steps, so the edits that follow are seen by each later call that takes
    // run.
    auto& authorize = run.steps[1];
    ASSERT_EQ(authorize.key, StepKey::Authorize);
    authorize.request = std::get<model::StepRequest::Ready>(sent.state).request;
    // With two nonce parameters the first one counts: "the-nonce" is expected, not "a later one".
    authorize.request->params.push_back(model::Param::make("nonce", "a later one"));
    EXPECT_EQ(flow.token_expectations(StepKey::Token, run), (workflows::TokenExpectations{"the-nonce", true}));
    // The authorize request is still stored here, yet a refresh expects no nonce.
    EXPECT_EQ(flow.token_expectations(StepKey::Refresh, run), (workflows::TokenExpectations{std::nullopt, true}));
    // A nonce drawn anew after the sign-in is not the one the provider got.
    run.values.nonce = "regenerated";
    // The value comes from the stored request, not from run.values.
    EXPECT_EQ(flow.token_expectations(StepKey::Token, run).nonce, "the-nonce");
    // A request edited to send no nonce expects none.
    std::erase_if(authorize.request->params, [](const model::Param& p) { return p.name == "nonce"; });
    // Both nonce parameters are gone by now, and there is no falling back to "regenerated" in
    // run.values.
    EXPECT_EQ(flow.token_expectations(StepKey::Token, run).nonce, std::nullopt);

    auto jwt = test_runs::run_of(WorkflowId::JwtBearer);
    EXPECT_EQ(workflows::workflow(WorkflowId::JwtBearer).token_expectations(StepKey::Token, jwt),
              (workflows::TokenExpectations{std::nullopt, true}));
    // The second member differs by workflow: true for the authorization code and JWT bearer
    // exchanges, false for client credentials.
    auto m2m = test_runs::run_of(WorkflowId::ClientCredentials);
    EXPECT_EQ(workflows::workflow(WorkflowId::ClientCredentials).token_expectations(StepKey::Token, m2m),
              (workflows::TokenExpectations{std::nullopt, false}));
}

}  // namespace
