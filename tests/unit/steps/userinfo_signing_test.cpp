// The outcomes of the userinfo answer and of the local signing step.

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "run_fixture.hpp"
#include "step_fixture.hpp"
#include "steps/apply.hpp"

namespace {

using model::StepKey;
using model::StepStatus;
using model::WorkflowId;
using nlohmann::json;
using steps::Done;
using test_steps::checks_of;

// Feeds hand-made userinfo answers and signing results to steps::apply and compares the step and
// the artifacts that follow. A userinfo answer is checked against the ID token claims already held
// by the run, so most of its tests start from with_claims. Signing involves no request, so those
// tests look at the kept assertion and the algorithm named in the summary. Time is fixed at now_ms
// and no test here uses the network.
constexpr std::int64_t now_ms = 1'700'000'000'000;

// Takes the body as raw text, so a test can send something that is not JSON. The 9 given here is
// the duration the summaries show as "9 ms", and "userinfo" becomes the kind of the hop.
Done userinfo_done(std::uint16_t status, std::string body) {
    model::HttpRequest request{"GET", "https://idp.test/userinfo", {}, {}};
    return Done{Done::Sent{request, test_steps::answer(status, std::move(body), 9, "userinfo"), std::nullopt,
                           steps::StepKind::Userinfo}};
}

// Returns the step inside the run, not a copy, so the run must outlive the result and must contain
// a step with this key.
const model::Step& apply(model::Run& run, StepKey key, Done done) {
    auto applied = steps::apply(run, key, std::move(done), false, now_ms);
    EXPECT_TRUE(applied) << applied.error().message;
    return *std::find_if(run.steps.begin(), run.steps.end(), [&](const auto& s) { return s.key == key; });
}

// A run whose ID token was about "alice", the subject the userinfo answers are compared with.
model::Run with_claims() {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.artifacts.id_token_claims = json{{"sub", "alice"}};
    return run;
}

TEST(UserinfoOutcome, AnObjectIsComparedWithTheIdTokenAndKept) {
    struct Case {
        const char* name;
        std::string body;
        StepStatus status;
        std::string summary;
        std::string check;
    };
    // An empty object fails because a missing sub does not match "alice" either. The bodies with
    // 2, 1 and 0 members also pin the wording: "1 claim", but "0 claims" and "2 claims".
    const Case cases[] = {
        {"same subject", R"({"sub":"alice","name":"Alice"})", StepStatus::Ok, "200 in 9 ms: 2 claims",
         "sub is the ID token's sub pass"},
        {"another subject", R"({"sub":"bob","name":"Bob"})", StepStatus::Failed, "200 in 9 ms: 2 claims",
         "sub is the ID token's sub fail userinfo is about a different subject than the ID token"},
        {"one member", R"({"sub":"alice"})", StepStatus::Ok, "200 in 9 ms: 1 claim", "sub is the ID token's sub pass"},
        {"no member", R"({})", StepStatus::Failed, "200 in 9 ms: 0 claims",
         "sub is the ID token's sub fail userinfo is about a different subject than the ID token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = with_claims();
        const auto& step = apply(run, StepKey::Userinfo, userinfo_done(200, c.body));
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, std::nullopt);
        EXPECT_EQ(checks_of(step.checks), std::vector<std::string>{c.check});
        // The answer is kept even when it is about another subject; the mismatch shows in the
        // check and the status.
        EXPECT_EQ(run.artifacts.userinfo, json::parse(c.body));
        ASSERT_EQ(step.hops.size(), 1u);
        EXPECT_EQ(step.hops[0].kind, "userinfo");
        ASSERT_TRUE(step.response);
        EXPECT_EQ(step.response->body, c.body);
        EXPECT_EQ(step.finished_at, now_ms);
    }
}

TEST(UserinfoOutcome, WithoutIdTokenClaimsNothingIsCompared) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    const auto& step = apply(run, StepKey::Userinfo, userinfo_done(200, R"({"sub":"alice"})"));
    // With no claims to compare against, the check is left out, not failed.
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_TRUE(step.checks.empty());
}

TEST(UserinfoOutcome, AnythingButAnObjectIsShownAsNotJson) {
    const std::string jwt = crypto::base64::encode_url(std::string(R"({"alg":"RS256"})")) + ".e30.sig";
    // The array and the quoted string are valid JSON, yet they count as "not JSON" too: what
    // matters is that the body is no object.
    for (const std::string& body : {jwt, std::string(R"([{"sub":"alice"}])"), std::string("\"alice\"")}) {
        SCOPED_TRACE(body);
        auto run = with_claims();
        // An earlier answer is put in place to show that a body which cannot be read does not
        // replace it.
        run.artifacts.userinfo = json{{"sub", "earlier"}};
        const auto& step = apply(run, StepKey::Userinfo, userinfo_done(200, body));
        // The status was 200, and OpenID Connect allows a userinfo response to be a signed or
        // encrypted token, so the step is not failed for it.
        EXPECT_EQ(step.status, StepStatus::Ok);
        EXPECT_EQ(step.summary, "200 in 9 ms: not JSON (a signed or encrypted userinfo response)");
        EXPECT_EQ(step.error, std::nullopt);
        EXPECT_TRUE(step.checks.empty());
        EXPECT_EQ(run.artifacts.userinfo, (json{{"sub", "earlier"}}));
        EXPECT_EQ(step.hops.size(), 1u);
        EXPECT_TRUE(step.response);
    }
}

TEST(UserinfoOutcome, AnErrorStatusFailsWithTheProvidersError) {
    auto run = with_claims();
    const auto& step =
        apply(run, StepKey::Userinfo, userinfo_done(401, R"({"error":"invalid_token","error_description":"expired"})"));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "401 from the userinfo endpoint");
    EXPECT_EQ(step.error, "401 invalid_token: expired");
    // An error answer is not compared with the ID token, though claims are there and its body is
    // an object without sub.
    EXPECT_TRUE(step.checks.empty());
    EXPECT_TRUE(step.response);
    EXPECT_EQ(run.artifacts.userinfo, std::nullopt);
}

TEST(UserinfoOutcome, ARequestNotSentHasNoHop) {
    auto run = with_claims();
    Done done{Done::Sent{model::HttpRequest{"GET", "https://idp.test/userinfo", {}, {}},
                         error::fail(std::string("could not connect (refused)")), std::nullopt,
                         steps::StepKind::Userinfo}};
    const auto& step = apply(run, StepKey::Userinfo, std::move(done));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "not sent");
    EXPECT_EQ(step.error, "could not connect (refused)");
    // The request is recorded although nothing was answered; a hop needs an answer.
    EXPECT_TRUE(step.request);
    EXPECT_FALSE(step.response);
    EXPECT_TRUE(step.hops.empty());
}

// Assembles something in the shape of a JWT around any header text. The signature part is a fixed
// filler, so it suits code that reads the header without verifying.
std::string jwt_with_header(const std::string& header) {
    return crypto::base64::encode_url(header) + "." + crypto::base64::encode_url(std::string("{}")) + ".c2ln";
}

TEST(SigningOutcome, TheAssertionIsKeptAndNamedByItsAlgorithm) {
    struct Case {
        std::string jwt;
        std::string summary;
    };
    // An alg that is not a string, a header that is no object and a text that is no JWT each leave
    // the algorithm blank, so the summary ends after "signed with ". The step is Ok and the
    // assertion is kept all the same.
    const Case cases[] = {
        {jwt_with_header(R"({"alg":"ES256","typ":"JWT"})"), "signed with ES256"},
        {jwt_with_header(R"({"alg":5})"), "signed with "},
        {jwt_with_header(R"(["alg"])"), "signed with "},
        {"not a jwt", "signed with "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jwt);
        auto run = test_runs::run_of(WorkflowId::JwtBearer);
        // A leftover request is planted so that its absence below shows that signing clears it.
        run.steps[1].request = model::HttpRequest{"GET", "x", {}, {}};
        const auto& step = apply(run, StepKey::Assertion, Done{Done::Signed{c.jwt}});
        EXPECT_EQ(step.status, StepStatus::Ok);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, std::nullopt);
        EXPECT_EQ(step.request, std::nullopt);
        EXPECT_EQ(step.finished_at, now_ms);
        EXPECT_EQ(run.artifacts.assertion, c.jwt);
    }
}

TEST(SigningOutcome, AFailureTakesTheEarlierAssertionAway) {
    auto run = test_runs::run_of(WorkflowId::JwtBearer);
    // Unlike a token answer that fails, a failed signing does not keep the older value, so one is
    // put here to see it removed.
    run.artifacts.assertion = "an.earlier.one";
    const auto& step = apply(run, StepKey::Assertion,
                             Done{Done::Signed{error::fail(std::string(steps::backchannel::private_key_missing))}});
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "not signed");
    EXPECT_EQ(step.error, steps::backchannel::private_key_missing);
    EXPECT_EQ(run.artifacts.assertion, std::nullopt);
}

}  // namespace
