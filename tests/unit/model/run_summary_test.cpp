#include <gtest/gtest.h>

#include "model/run_summary.hpp"
#include "record_outcome.hpp"

namespace {

using model::RunSummary;

TEST(RunSummary, CopiesTheRunAndOneEntryPerStep) {
    auto run = json::read_text<model::Run>(outcome::fixture("runs/authorization_code.json"));
    ASSERT_TRUE(run) << run.error().text();
    RunSummary summary = RunSummary::of(*run);
    EXPECT_EQ(json::to_compact(summary),
              R"({"id":"Qk7mZp2xR9aB","setup_id":"sE5tUp-_b7Wc","number":4,"started_at":1767225600000,)"
              R"("workflow":"authorization_code","options":{"pkce":true},"steps":[)"
              R"({"key":"configure","status":"ok","optional":false},)"
              R"({"key":"authorize","status":"ok","optional":false},)"
              R"({"key":"token","status":"ok","optional":false},)"
              R"({"key":"userinfo","status":"failed","optional":false},)"
              R"({"key":"refresh","status":"pending","optional":true},)"
              R"({"key":"logout","status":"ok","optional":true}]})");
}

TEST(RunSummary, RunWithoutStepsHasAnEmptyList) {
    model::Run run;
    run.id = "r";
    run.setup_id = "s";
    run.number = 4294967295u;
    run.started_at = -1;
    run.workflow = model::WorkflowId::ClientCredentials;
    run.options.pkce = false;
    EXPECT_EQ(json::to_compact(RunSummary::of(run)),
              R"({"id":"r","setup_id":"s","number":4294967295,"started_at":-1,"workflow":"client_credentials",)"
              R"("options":{"pkce":false},"steps":[]})");
}

}  // namespace
