#include <gtest/gtest.h>

#include "model/step.hpp"
#include "record_outcome.hpp"

namespace {

using model::Step;

constexpr std::string_view empty_step =
    R"({"key":"configure","title":"","optional":false,"status":"pending","summary":"","error":null,)"
    R"("request":null,"response":null,"hops":[],"checks":[],"finished_at":null})";

TEST(StepJson, DefaultsAndNulls) {
    outcome::expect_text_cases<Step>({
        {"{}", empty_step},
        {"[]", empty_step},
        {R"({"request":null,"response":null,"error":null,"finished_at":null})", empty_step},
        {R"({"hops":null})", "invalid type: null, expected a sequence at line 1 column 12"},
        {R"({"checks":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {R"({"title":null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"optional":null})", "invalid type: null, expected a boolean at line 1 column 16"},
        {R"({"status":"done"})",
         "unknown variant `done`, expected one of `pending`, `ok`, `failed` at line 1 column 16"},
        {R"({"key":"Token"})",
         "unknown variant `Token`, expected one of `configure`, `authorize`, `token`, `userinfo`, `refresh`, "
         "`logout`, `assertion` at line 1 column 14"},
        {R"({"request":"x"})", R"(invalid type: string "x", expected struct HttpRequest at line 1 column 14)"},
        {R"({"response":[]})",
         R"({"key":"configure","title":"","optional":false,"status":"pending","summary":"","error":null,)"
         R"("request":null,"response":{"status":0,"ms":0,"content_type":"","body":""},"hops":[],"checks":[],"finished_at":null})"},
        {R"(["token","Exchange code for tokens"])",
         R"({"key":"token","title":"Exchange code for tokens","optional":false,"status":"pending","summary":"",)"
         R"("error":null,"request":null,"response":null,"hops":[],"checks":[],"finished_at":null})"},
        {"true", "invalid type: boolean `true`, expected struct Step at line 1 column 4"},
    });
}

TEST(StepJson, FinishTimeZeroIsATime) {
    outcome::expect_text_cases<Step>({
        {R"({"finished_at":0})",
         R"({"key":"configure","title":"","optional":false,"status":"pending","summary":"","error":null,)"
         R"("request":null,"response":null,"hops":[],"checks":[],"finished_at":0})"},
        {R"({"finished_at":-9223372036854775808})",
         R"({"key":"configure","title":"","optional":false,"status":"pending","summary":"","error":null,)"
         R"("request":null,"response":null,"hops":[],"checks":[],"finished_at":-9223372036854775808})"},
        {R"({"finished_at":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 34"},
        {R"({"finished_at":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 18"},
    });
    Step ended;
    ended.finished_at = 0;
    EXPECT_NE(ended, Step{});
    auto back = json::read_text<Step>(json::to_pretty(ended));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->finished_at, std::optional<std::int64_t>(0));
}

TEST(StepJson, AnEmptyErrorAndSummaryAreValues) {
    Step step;
    step.key = model::StepKey::Logout;
    step.optional = true;
    step.status = model::StepStatus::Failed;
    step.error = "";
    step.request = model::HttpRequest{};
    step.response = model::HttpResponse{};
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        std::string text;
        json::append(text, step, style);
        auto back = json::read_text<Step>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, step);
    }
    EXPECT_EQ(
        json::to_compact(step),
        R"({"key":"logout","title":"","optional":true,"status":"failed","summary":"","error":"",)"
        R"("request":{"method":"","url":"","headers":[],"params":[]},)"
        R"("response":{"status":0,"ms":0,"content_type":"","body":""},"hops":[],"checks":[],"finished_at":null})");
}

}  // namespace
