// The outcome of a token or refresh answer: status, summary, error and the
// ID token's checks as the step shows them, the key-set request on record,
// and the tokens kept for the steps that follow.

#include <gtest/gtest.h>

#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "loopback_server.hpp"
#include "protocol/id_token.hpp"
#include "run_fixture.hpp"
#include "step_fixture.hpp"
#include "steps/apply.hpp"
#include "steps/perform.hpp"
#include "test_keys.hpp"

namespace {

using model::StepKey;
using model::StepStatus;
using model::WorkflowId;
using nlohmann::json;
using steps::Done;
using steps::KeySet;
using test_steps::checks_of;

// Each test builds a run and the result of a token or refresh request by hand, puts both through
// steps::apply, and compares the step and the artifacts that come out. ID tokens are really signed
// with the RSA test key, and the key set carries the public half of the same key, so the signature
// check runs for real. The clock is fixed at now_ms and the claims are laid out around it, which
// makes texts such as "600 s left" exact. The step a test looks at is a reference into its run, so
// the run has to outlive it.
constexpr std::int64_t now_ms = 1'700'000'000'000;
// ID token times count seconds while the run's clock counts milliseconds; the division is exact,
// giving 1'700'000'000.
constexpr std::int64_t now_s = now_ms / 1000;

// Derives the public JWK from the same PEM that id_token signs with. The key id "k1" must equal
// the kid in id_token's header, or the signature check finds no matching key.
json key_set() {
    auto key = jose::PrivateKey::read_pem(test_keys::pem("RSA"));
    return json{{"keys", json::array({*jose::public_jwk(*key, "k1")})}};
}

// Claims that pass every check of a run from signed_in, at the time now_ms. The at_hash is
// computed from access_token, so the caller must put that same token in the answer:
// good_claims("at-1") goes with "access_token": "at-1". A test that wants a failure changes or
// erases single claims of the copy it gets.
json good_claims(const std::string& access_token) {
    return {{"iss", "https://idp.test"},
            {"aud", "app"},
            {"sub", "alice"},
            {"exp", now_s + 600},
            {"iat", now_s - 5},
            {"nonce", "the-nonce"},
            {"at_hash", protocol::id_token::token_hash(access_token, "RS256")}};
}

// Signs the claims with the test key. If signing fails, the expectation records the reason and an
// empty string comes back, so the test goes on and its later expectations fail too.
std::string id_token(const json& claims) {
    // The header is written out by hand, so its alg has to agree with the Algorithm argument and
    // its kid with the one key_set publishes.
    auto token = jose::sign_compact(jose::Algorithm::RS256, R"({"alg":"RS256","kid":"k1"})", claims.dump(),
                                    test_keys::pem("RSA"));
    EXPECT_TRUE(token) << token.error();
    return token ? *token : "";
}

// A code-flow run after a sign-in whose request sent the run's nonce.
model::Run signed_in() {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.artifacts.code = "the-code";
    // Steps are reached by position here: in an authorization-code run index 1 is the sign-in and
    // index 2 the token request.
    auto& authorize = run.steps[1];
    authorize.request = model::HttpRequest{"GET", "https://idp.test/authorize", {}, {}};
    // The nonce must stay the last parameter, because a later test drops it with pop_back.
    authorize.request->params = {model::Param::make("state", "the-state"), model::Param::make("nonce", "the-nonce")};
    return run;
}

// Wraps an answer as if the request had been made. Refresh tests use it too, as both kinds of
// answer share StepKind::Tokens. Leaving keys out stands for a step that requested no key set. No
// duration is passed to answer, and its default is what the summaries show as 12 ms.
Done token_done(std::uint16_t status, const json& body, std::optional<KeySet> keys = std::nullopt) {
    return Done{Done::Sent{test_steps::post_request(), test_steps::answer(status, body.dump()), std::move(keys),
                           steps::StepKind::Tokens}};
}

// A key set that was fetched successfully: the document together with the hop of the request that
// brought it.
KeySet fetched_keys(json document) { return KeySet{std::move(document), test_steps::keys_hop(200)}; }

// Applies the outcome at now_ms and returns the step as it stands inside the run. The result of
// the search is dereferenced directly, so key must belong to a step of this run. The reference
// shows the effect of later apply calls on the same step, so a test reads what it needs before
// applying again.
const model::Step& apply(model::Run& run, StepKey key, Done done) {
    auto applied = steps::apply(run, key, std::move(done), false, now_ms);
    EXPECT_TRUE(applied) << applied.error().message;
    return *std::find_if(run.steps.begin(), run.steps.end(), [&](const auto& s) { return s.key == key; });
}

// Keeps the order of the hops, so a comparison also proves that the token request is listed before
// the key-set request.
std::vector<std::string> hop_kinds(const model::Step& step) {
    std::vector<std::string> kinds;
    for (const auto& hop : step.hops) kinds.push_back(hop.kind);
    return kinds;
}

TEST(TokenOutcome, AGoodIdTokenPassesEveryCheck) {
    auto run = signed_in();
    const json answer = {
        {"access_token", "at-1"}, {"id_token", id_token(good_claims("at-1"))}, {"token_type", "Bearer"}};
    const auto& step = apply(run, StepKey::Token, token_done(200, answer, fetched_keys(key_set())));

    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.summary, "200 in 12 ms: access_token, id_token");
    EXPECT_EQ(step.error, std::nullopt);
    // The order of the checks is part of what is tested: other tests pick the signature check by
    // index 0 and the nonce check by index 5. With exp at now_s + 600, the time left comes to
    // exactly 600 s.
    EXPECT_EQ(checks_of(step.checks),
              (std::vector<std::string>{"ID token signature pass RS256, kid k1", "iss is the issuer pass",
                                        "aud contains the client pass", "exp is in the future pass 600 s left",
                                        "iat is not in the future pass", "nonce matches pass",
                                        "at_hash matches the access token pass"}));
    EXPECT_EQ(hop_kinds(step), (std::vector<std::string>{"token", "keys"}));
    EXPECT_EQ(step.request, test_steps::post_request());
    ASSERT_TRUE(step.response);
    EXPECT_EQ(step.response->status, 200);
    EXPECT_EQ(step.finished_at, now_ms);
    // The whole answer is kept, token_type included, although the summary names just the two
    // tokens.
    EXPECT_EQ(run.artifacts.tokens, answer);
    EXPECT_EQ(run.artifacts.id_token_claims, good_claims("at-1"));
}

TEST(TokenOutcome, TheNonceExpectedIsTheOneTheSignInSent) {
    auto run = signed_in();
    // Changing the run's current nonce must not matter: the expected value comes from the
    // parameters recorded on the sign-in request, which still say "the-nonce".
    run.values.nonce = "drawn anew after signing in";
    const json answer = {{"access_token", "at-1"}, {"id_token", id_token(good_claims("at-1"))}};
    const auto& step = apply(run, StepKey::Token, token_done(200, answer, fetched_keys(key_set())));
    EXPECT_EQ(step.status, StepStatus::Ok) << checks_of(step.checks)[5];

    // No nonce sent: none is checked, whatever the token carries.
    auto no_nonce = signed_in();
    // Removes the nonce from the recorded request; state remains as its one parameter.
    no_nonce.steps[1].request->params.pop_back();
    auto claims = good_claims("at-1");
    claims["nonce"] = "something";
    const auto& unchecked =
        apply(no_nonce, StepKey::Token,
              token_done(200, {{"access_token", "at-1"}, {"id_token", id_token(claims)}}, fetched_keys(key_set())));
    EXPECT_EQ(unchecked.status, StepStatus::Ok);
    for (const auto& check : unchecked.checks) EXPECT_NE(check.name, "nonce matches");

    // A token with another nonce than the one sent fails.
    auto other = signed_in();
    // The same claims as before, with the nonce "something", now meet a run whose sign-in did send
    // "the-nonce". The one difference between passing and failing is therefore what was sent.
    const auto& failed =
        apply(other, StepKey::Token,
              token_done(200, {{"access_token", "at-1"}, {"id_token", id_token(claims)}}, fetched_keys(key_set())));
    EXPECT_EQ(failed.status, StepStatus::Failed);
    // One failed check gives the singular "check"; the test with two failures covers the plural.
    EXPECT_EQ(failed.summary, "200 in 12 ms: access_token, id_token; 1 ID token check failed");
    EXPECT_EQ(checks_of(failed.checks)[5], "nonce matches fail the token's nonce is not the one sent");
}

TEST(TokenOutcome, WithoutAKeySetTheSignatureCheckSaysWhy) {
    struct Case {
        const char* name;
        // Empty means no key set was requested at all. A KeySet holding an error means the attempt
        // was made and failed, with a hop only if an answer arrived.
        std::optional<KeySet> keys;
        std::string detail;
        std::vector<std::string> hops;
    };
    // The three cases differ in what reaches the hops: no request leaves the token hop alone, a
    // 404 is an answer and is recorded as a second hop, and a failed connection has an error text
    // but no hop.
    const Case cases[] = {
        {"no jwks_uri", std::nullopt, "no jwks_uri is configured, so the signature cannot be checked", {"token"}},
        {"a key set that answered 404",
         KeySet{error::fail(std::string("the provider's key set could not be fetched: it answered 404")),
                test_steps::keys_hop(404)},
         "the provider's key set could not be fetched: it answered 404",
         {"token", "keys"}},
        {"a key set that got no answer",
         KeySet{error::fail(std::string("the provider's key set could not be fetched: could not connect (x)")),
                std::nullopt},
         "the provider's key set could not be fetched: could not connect (x)",
         {"token"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = signed_in();
        const json answer = {{"access_token", "at-1"}, {"id_token", id_token(good_claims("at-1"))}};
        // The key set is copied out of the constant case, since token_done takes it by value and
        // moves it on.
        const auto& step = apply(run, StepKey::Token, token_done(200, answer, c.keys));
        EXPECT_EQ(step.status, StepStatus::Failed);
        EXPECT_EQ(step.summary, "200 in 12 ms: access_token, id_token; 1 ID token check failed");
        // The token request itself succeeded, so the step's error stays empty; the reason for the
        // failure is in the check's detail.
        EXPECT_EQ(step.error, std::nullopt);
        ASSERT_FALSE(step.checks.empty());
        EXPECT_EQ(step.checks[0].name, "ID token signature");
        // A signature that cannot be checked counts as a failure, not a warning, which is why the
        // step as a whole fails.
        EXPECT_EQ(step.checks[0].status, model::CheckStatus::Fail);
        EXPECT_EQ(step.checks[0].detail, c.detail);
        EXPECT_EQ(hop_kinds(step), c.hops);
        // The claims are kept all the same: the userinfo and logout steps need them.
        EXPECT_EQ(run.artifacts.id_token_claims, good_claims("at-1"));
        EXPECT_EQ(run.artifacts.tokens, answer);
    }
}

TEST(TokenOutcome, ABadSignatureFailsPlainlyButKeepsTheClaims) {
    auto run = signed_in();
    auto token = id_token(good_claims("at-1"));
    // Picks the fifth character of the signature, the part after the last dot. The final character
    // would be a poor choice: in base64url it can carry unused bits, so changing it might leave
    // the signature bytes as they were.
    auto& c = token[token.rfind('.') + 5];
    // Swaps in a different letter of the same alphabet whatever was there, so the signature still
    // decodes but its bytes differ. Header and claims are untouched.
    c = c == 'A' ? 'B' : 'A';
    const auto& step = apply(run, StepKey::Token,
                             token_done(200, {{"access_token", "at-1"}, {"id_token", token}}, fetched_keys(key_set())));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "200 in 12 ms: access_token, id_token; 1 ID token check failed");
    EXPECT_EQ(checks_of(step.checks)[0], "ID token signature fail InvalidSignature");
    // The claims are read from the token whether or not its signature holds.
    EXPECT_EQ(run.artifacts.id_token_claims, good_claims("at-1"));
}

TEST(TokenOutcome, FailingChecksAreCountedAndWarningsAreNot) {
    auto run = signed_in();
    auto claims = good_claims("at-1");
    // Three claims are spoilt in different ways: a foreign audience and a past expiry fail, while
    // a missing at_hash merely warns. That makes 2 in the summary, not 3.
    claims["aud"] = "someone else";
    // Three seconds before now_s, which the detail reports as "expired 3 s ago". It is still later
    // than iat, at now_s - 5.
    claims["exp"] = now_s - 3;
    claims.erase("at_hash");
    const auto& step =
        apply(run, StepKey::Token,
              token_done(200, {{"access_token", "at-1"}, {"id_token", id_token(claims)}}, fetched_keys(key_set())));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "200 in 12 ms: access_token, id_token; 2 ID token checks failed");
    // Every check still reports after one has failed, so the list has the same seven entries as
    // for a good token.
    EXPECT_EQ(checks_of(step.checks),
              (std::vector<std::string>{
                  "ID token signature pass RS256, kid k1", "iss is the issuer pass",
                  "aud contains the client fail \"someone else\"", "exp is in the future fail expired 3 s ago",
                  "iat is not in the future pass", "nonce matches pass",
                  "at_hash matches the access token warn the token has no at_hash (optional in the code flow)"}));
}

TEST(TokenOutcome, ClientCredentialsWarnOfARefreshToken) {
    auto run = test_runs::run_of(WorkflowId::ClientCredentials);
    const json answer = {{"access_token", "at"}, {"refresh_token", "rt"}, {"expires_in", 600}};
    // The answer has no ID token, so the missing key set causes no signature check, and the
    // refresh-token warning is the single check.
    const auto& step = apply(run, StepKey::Token, token_done(200, answer));
    // A warning alone leaves the step Ok.
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.summary, "200 in 12 ms: access_token, refresh_token");
    EXPECT_EQ(checks_of(step.checks),
              std::vector<std::string>{"no refresh token for client credentials warn the answer has one; RFC 6749 "
                                       "§4.4.3 says it should not"});
    // The unexpected refresh token is reported but still kept with the rest of the answer.
    EXPECT_EQ(run.artifacts.tokens, answer);
    EXPECT_EQ(run.artifacts.id_token_claims, std::nullopt);
}

TEST(TokenOutcome, AnAnswerWithoutAUsableAccessTokenFailsAndKeepsTheOldTokens) {
    const json old_tokens = {{"access_token", "old"}};
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::string summary;
        std::string error;
    };
    // A null access token and a body that is not JSON both read as a missing token. The 201 does
    // carry a usable token and is refused for its status, with the body quoted in the error in
    // place of an OAuth error.
    const Case cases[] = {
        {"a null access token", 200, R"({"access_token":null})", "200 from the token endpoint",
         "200, but the answer has no access_token"},
        {"not JSON", 200, "access_token=x", "200 from the token endpoint", "200, but the answer has no access_token"},
        {"an OAuth error", 400, R"({"error":"invalid_grant","error_description":"grant request is invalid"})",
         "400 from the token endpoint", "400 invalid_grant: grant request is invalid"},
        {"a 201", 201, R"({"access_token":"new"})", "201 from the token endpoint", "201 {\"access_token\":\"new\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = signed_in();
        // Tokens and claims from an earlier success are put in place first, so the test can tell
        // leaving them alone from clearing them.
        run.artifacts.tokens = old_tokens;
        run.artifacts.id_token_claims = json{{"sub", "alice"}};
        // Built without token_done, which would serialise a JSON value: one of these bodies is not
        // JSON and has to arrive exactly as written.
        auto done = Done{Done::Sent{test_steps::post_request(), test_steps::answer(c.status, c.body), std::nullopt,
                                    steps::StepKind::Tokens}};
        const auto& step = apply(run, StepKey::Token, std::move(done));
        EXPECT_EQ(step.status, StepStatus::Failed);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, c.error);
        EXPECT_TRUE(step.checks.empty());
        ASSERT_TRUE(step.response);
        // The body is stored as received even when nothing could be read from it.
        EXPECT_EQ(step.response->body, c.body);
        EXPECT_EQ(run.artifacts.tokens, old_tokens);
        EXPECT_EQ(run.artifacts.id_token_claims, (json{{"sub", "alice"}}));
    }
}

// An answer longer than the sender keeps is cut at 1 MiB: the step says so
// when what was kept holds no access token.
TEST(TokenOutcome, AnAnswerCutAtTheLimitSaysItWasCut) {
    // 1536 * 1024 is 1572864 bytes, more than the 1048576 kept, so the cut falls inside the
    // padding and access_token after it is lost.
    const std::string padding(1536 * 1024, 'x');
    // The handler captures padding by reference, so padding is declared before the server and
    // outlives it.
    testing_http::LoopbackServer server([&](const std::string&) -> std::optional<std::string> {
        return testing_http::answer("200 OK", {"Content-Type: application/json"},
                                    R"({"padding":")" + padding + R"(","access_token":"late"})");
    });
    model::HttpRequest request{"POST", server.url("/token"), {}, {model::Param::make("grant_type", "x")}};
    // The answer is fetched by the real sender, because the cut happens while receiving; a
    // hand-made answer would not show it.
    auto done = steps::send(steps::Plan::Send{std::move(request), std::nullopt, steps::StepKind::Tokens},
                            steps::backchannel::Credentials::none(1), 1'000);
    auto run = signed_in();
    const auto& step = apply(run, StepKey::Token, std::move(done));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "200 from the token endpoint");
    EXPECT_EQ(step.error, "200, but the answer was cut at 1048576 bytes and what was kept has no access_token");
    ASSERT_TRUE(step.response);
    EXPECT_EQ(step.response->body.size(), 1048576u);
}

TEST(TokenOutcome, AKeySetRequestThatWasSentIsRecordedWhateverTheAnswer) {
    auto run = signed_in();
    // The placeholder ID token is not a readable one, but the 400 settles the outcome before any
    // token is looked at.
    const json refused = {{"error", "invalid_grant"}, {"id_token", "x.y.z"}};
    const auto& step = apply(run, StepKey::Token, token_done(400, refused, fetched_keys(key_set())));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "400 from the token endpoint");
    // The key-set request shows up in the hops although its result had no part in this failure.
    EXPECT_EQ(hop_kinds(step), (std::vector<std::string>{"token", "keys"}));
}

TEST(TokenOutcome, ARefreshAnswerKeepsTheHeldRefreshToken) {
    auto run = signed_in();
    // The held ID token "first" is there to show that it goes away when the refresh brings none.
    run.artifacts.tokens = json{{"access_token", "at-1"}, {"refresh_token", "rt-1"}, {"id_token", "first"}};
    run.artifacts.id_token_claims = json{{"sub", "alice"}};
    const auto& step = apply(run, StepKey::Refresh, token_done(200, {{"access_token", "at-2"}}));
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.summary, "200 in 12 ms: access_token");
    // Only the refresh token is carried over from the old set. The old ID token is dropped, while
    // the claims read from it earlier stay, as the next line checks.
    EXPECT_EQ(run.artifacts.tokens, (json{{"access_token", "at-2"}, {"refresh_token", "rt-1"}}));
    EXPECT_EQ(run.artifacts.id_token_claims, (json{{"sub", "alice"}}));

    // A refresh token that is not a text gives way to the held one.
    apply(run, StepKey::Refresh, token_done(200, {{"access_token", "at-3"}, {"refresh_token", nullptr}}));
    // The three refreshes run on one run, each starting from the tokens the last one left: here
    // "rt-1" has already been carried over once.
    EXPECT_EQ(run.artifacts.tokens, (json{{"access_token", "at-3"}, {"refresh_token", "rt-1"}}));
    // A new one replaces it.
    apply(run, StepKey::Refresh, token_done(200, {{"access_token", "at-4"}, {"refresh_token", "rt-2"}}));
    EXPECT_EQ(run.artifacts.tokens, (json{{"access_token", "at-4"}, {"refresh_token", "rt-2"}}));
}

TEST(TokenOutcome, ARefreshedIdTokenIsCheckedWithoutANonce) {
    auto run = signed_in();
    auto claims = good_claims("at-2");
    // The sign-in of this run did send a nonce, so leaving the claim out would fail at the token
    // step. At the refresh step the check is not made at all.
    claims.erase("nonce");
    const auto& step =
        apply(run, StepKey::Refresh,
              token_done(200, {{"access_token", "at-2"}, {"id_token", id_token(claims)}}, fetched_keys(key_set())));
    EXPECT_EQ(step.status, StepStatus::Ok);
    for (const auto& check : step.checks) EXPECT_NE(check.name, "nonce matches");
    EXPECT_EQ(run.artifacts.id_token_claims, claims);
}

TEST(TokenOutcome, ARequestNotSentKeepsOnlyTheRequest) {
    auto run = signed_in();
    // What an earlier attempt left is gone.
    run.steps[2].hops.push_back(test_steps::keys_hop(200));
    // Index 2 is the token step, the one applied below. It is given a hop, a check and a response
    // so that their absence afterwards proves they were cleared.
    run.steps[2].checks.push_back(model::Check::of("old", true, ""));
    run.steps[2].response = model::HttpResponse{200, 1, "", "{}"};
    // Sent holds an error text where the answer would be: the request was prepared, but no answer
    // came back.
    auto done =
        Done{Done::Sent{test_steps::post_request(), error::fail(std::string("no answer within 30 seconds (timed out)")),
                        std::nullopt, steps::StepKind::Tokens}};
    const auto& step = apply(run, StepKey::Token, std::move(done));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "not sent");
    EXPECT_EQ(step.error, "no answer within 30 seconds (timed out)");
    EXPECT_EQ(step.request, test_steps::post_request());
    EXPECT_EQ(step.response, std::nullopt);
    EXPECT_TRUE(step.hops.empty());
    EXPECT_TRUE(step.checks.empty());
    // The finishing time is set for a failed attempt as well.
    EXPECT_EQ(step.finished_at, now_ms);
}

TEST(Apply, AStepTheRunLacksChangesNothing) {
    auto run = test_runs::run_of(WorkflowId::ClientCredentials);
    run.artifacts.tokens = json{{"access_token", "old"}};
    // A full copy, so the comparison at the end covers steps and artifacts alike.
    const auto before = run;
    // Calls steps::apply directly, since the helper above expects success and then looks the step
    // up. A client-credentials run has no userinfo step, so the call must be refused before the
    // new token is stored.
    auto applied = steps::apply(run, StepKey::Userinfo, token_done(200, {{"access_token", "new"}}), false, now_ms);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), (error::AppError{error::ErrorCode::NotFound, "this run has no step \"userinfo\""}));
    EXPECT_EQ(run, before);
}

}  // namespace
