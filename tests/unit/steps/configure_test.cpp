// The Configure step: settled from the configuration's problems, and the
// discovery of the provider's endpoints written into the run.

#include <gtest/gtest.h>

#include "protocol/discovery.hpp"
#include "run_fixture.hpp"
#include "step_fixture.hpp"
#include "steps/outcomes/outcomes.hpp"

namespace {

using model::StepStatus;
using model::WorkflowId;
using test_steps::checks_of;

constexpr std::int64_t now_ms = 1'700'000'000'000;

// The endpoint is a single space, not an empty string, yet the expected warning says it is empty:
// blank text counts as no value.
model::Run incomplete_code_flow() {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.config.endpoints.token_endpoint = " ";
    return run;
}

// Each call settles the step afresh from the configuration, so turning the switch on and off again
// must lead back to Pending and also take away the warning that the second call added.
TEST(ConfigureStatus, ProblemsKeepTheStepPendingUnlessValidationIsIgnored) {
    auto run = incomplete_code_flow();
    steps::outcomes::configure_status(run);
    EXPECT_EQ(run.steps[0].status, StepStatus::Pending);
    EXPECT_TRUE(run.steps[0].checks.empty());

    run.config.ignore_validation = true;
    steps::outcomes::configure_status(run);
    EXPECT_EQ(run.steps[0].status, StepStatus::Ok);
    EXPECT_EQ(checks_of(run.steps[0].checks),
              std::vector<std::string>{"validation ignored warn token_endpoint is empty"});

    run.config.ignore_validation = false;
    steps::outcomes::configure_status(run);
    EXPECT_EQ(run.steps[0].status, StepStatus::Pending);
    EXPECT_TRUE(run.steps[0].checks.empty());
}

TEST(ConfigureStatus, EveryProblemIsAWarningInOrder) {
    auto run = test_runs::run_of(WorkflowId::ClientCredentials);
    run.config.endpoints.token_endpoint.clear();
    run.config.client.client_auth = model::ClientAuth::None;
    run.config.ignore_validation = true;
    steps::outcomes::configure_status(run);
    // The order is fixed, the endpoint before the client authentication. The extra parentheses
    // keep the commas of the braced list from being read as separators of macro arguments.
    EXPECT_EQ(checks_of(run.steps[0].checks),
              (std::vector<std::string>{
                  "validation ignored warn token_endpoint is empty",
                  "validation ignored warn client authentication \"none\" is not one this workflow allows"}));
}

TEST(ConfigureStatus, ACompleteConfigurationIsOkWithoutChecks) {
    for (bool ignored : {false, true}) {
        auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
        // The switch has no effect on a configuration without problems: no "validation ignored"
        // check appears just because it is on.
        run.config.ignore_validation = ignored;
        steps::outcomes::configure_status(run);
        EXPECT_EQ(run.steps[0].status, StepStatus::Ok);
        EXPECT_TRUE(run.steps[0].checks.empty());
    }
}

TEST(ConfigureStatus, AFailedStepStaysFailedUntilTheProblemsAreGone) {
    auto run = incomplete_code_flow();
    auto& step = run.steps[0];
    step.status = StepStatus::Failed;
    step.summary = "discovery failed";
    step.error = "the provider answered 404";
    step.finished_at = 5;
    // Problems would otherwise give Pending, but a failed step keeps its status and error for as
    // long as they last, so a failed discovery is not forgotten at the next settling.
    steps::outcomes::configure_status(run);
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.error, "the provider answered 404");

    // With the last problem gone the step becomes Ok and its error is cleared, while summary and
    // finished_at still tell of the earlier attempt, as settling does not write them.
    run.config.endpoints.token_endpoint = "https://idp.test/token";
    steps::outcomes::configure_status(run);
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.error, std::nullopt);
    EXPECT_EQ(step.summary, "discovery failed");
    EXPECT_EQ(step.finished_at, 5);
}

TEST(ConfigureStatus, ARunWithoutConfigureStepIsLeftAlone) {
    auto run = incomplete_code_flow();
    run.steps.erase(run.steps.begin());
    // After the erase another step sits at index 0. Comparing the whole run shows if that one was
    // settled in place of the missing Configure step.
    const auto before = run;
    steps::outcomes::configure_status(run);
    EXPECT_EQ(run, before);
}

steps::backchannel::Sent discovery_answer(std::uint16_t status, std::string body) {
    return test_steps::answer(status, std::move(body), 8, "discovery");
}

const std::string document = R"({"issuer":"https://new.test","authorization_endpoint":"https://new.test/auth",)"
                             R"("token_endpoint":"https://new.test/token","jwks_uri":"https://new.test/jwks",)"
                             R"("userinfo_endpoint":"https://new.test/me","scopes_supported":["openid"]})";

TEST(DiscoveryOutcome, AnAcceptedDocumentSetsTheEndpoints) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    auto request = protocol::discovery::request_for("https://new.test/.well-known/openid-configuration");
    // The blanks and the newline around the address are there to be trimmed before it is stored as
    // discovery_url.
    auto applied = steps::outcomes::apply_discovery(run, "  https://new.test \n", request,
                                                    discovery_answer(200, document), now_ms);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(run.discovery_url, "https://new.test");
    // The last endpoint has no entry in the document and is expected to be empty.
    EXPECT_EQ(run.config.endpoints,
              (model::Endpoints{"https://new.test", "https://new.test/auth", "https://new.test/token",
                                "https://new.test/me", "https://new.test/jwks", ""}));
    // The document has six entries, five strings and the array scopes_supported, so one of them is
    // expected to be left out.
    EXPECT_EQ(run.discovered.size(), 5u);
    EXPECT_EQ(run.discovered.at("jwks_uri"), "https://new.test/jwks");
    const auto& step = run.steps[0];
    EXPECT_EQ(step.status, StepStatus::Ok);
    EXPECT_EQ(step.summary, "well-known fetched");
    EXPECT_EQ(step.error, std::nullopt);
    EXPECT_EQ(step.request, request);
    ASSERT_TRUE(step.response);
    EXPECT_EQ(step.response->body, document);
    ASSERT_EQ(step.hops.size(), 1u);
    EXPECT_EQ(step.hops[0].kind, "discovery");
    EXPECT_EQ(step.finished_at, now_ms);
}

TEST(DiscoveryOutcome, ADocumentThatLeavesARequiredEntryEmptyEndsPending) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    // Accepting the document and settling the configuration are separate matters. The fetch went
    // well, so the summary says fetched and there is no error; but the token endpoint missing here
    // ends up empty, which is a problem and leaves the step Pending instead of Ok.
    const std::string without_token = R"({"issuer":"https://new.test","authorization_endpoint":"https://new.test/a"})";
    auto applied = steps::outcomes::apply_discovery(run, "https://new.test", protocol::discovery::request_for("x"),
                                                    discovery_answer(200, without_token), now_ms);
    ASSERT_TRUE(applied);
    EXPECT_EQ(run.config.endpoints.token_endpoint, "");
    EXPECT_EQ(run.steps[0].status, StepStatus::Pending);
    EXPECT_EQ(run.steps[0].summary, "well-known fetched");
    EXPECT_EQ(run.steps[0].error, std::nullopt);
}

TEST(DiscoveryOutcome, AFailureLeavesTheEndpointsAndFailsTheStep) {
    struct Case {
        const char* name;
        // Holds either an answer, whatever its status and body, or the text of a failure to get
        // one. Only an answer leaves something to record: the 404 and the body that is not JSON
        // still give the step a response and a hop, the timeout gives neither.
        error::Result<steps::backchannel::Sent, std::string> answer;
        std::string error;
        bool recorded;
    };
    const Case cases[] = {
        {"a 404", discovery_answer(404, "Not Found"), "the provider answered 404 Not Found", true},
        {"not JSON", discovery_answer(200, "<html>"), "the answer is not JSON, so not a discovery document", true},
        {"no answer", error::fail(std::string("no answer within 30 seconds (timed out)")),
         "no answer within 30 seconds (timed out)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
        // Copied before the call, since a failed discovery must leave the endpoints already in use
        // as they were. The address that was tried is still stored, trimmed.
        const auto endpoints = run.config.endpoints;
        const auto discovered = run.discovered;
        auto applied = steps::outcomes::apply_discovery(run, " https://idp.test/nope ",
                                                        protocol::discovery::request_for("x"), c.answer, now_ms);
        // Applying succeeds although the discovery failed, because the failure is recorded in the
        // step. An error is returned when there is no step to hold the outcome, as in the last
        // test.
        ASSERT_TRUE(applied);
        EXPECT_EQ(run.discovery_url, "https://idp.test/nope");
        EXPECT_EQ(run.config.endpoints, endpoints);
        EXPECT_EQ(run.discovered, discovered);
        const auto& step = run.steps[0];
        EXPECT_EQ(step.status, StepStatus::Failed);
        EXPECT_EQ(step.summary, "discovery failed");
        EXPECT_EQ(step.error, c.error);
        EXPECT_EQ(step.response.has_value(), c.recorded);
        EXPECT_EQ(step.hops.size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(step.finished_at, now_ms);
    }
}

TEST(DiscoveryOutcome, ARunWithoutConfigureStepFails) {
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.steps.erase(run.steps.begin());
    auto applied = steps::outcomes::apply_discovery(run, "https://new.test", protocol::discovery::request_for("x"),
                                                    discovery_answer(200, document), now_ms);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), (error::AppError{error::ErrorCode::NotFound, "this run has no step \"configure\""}));
}

}  // namespace
