// The shallow read that the run index uses: it keeps the outer levels of a
// record, and accepts and refuses exactly the texts that the whole read does,
// with the same words at the same place.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "model/run.hpp"
#include "model/run_summary.hpp"
#include "record_outcome.hpp"

namespace {

std::string fixture(const std::string& name) { return outcome::fixture("runs/" + name); }

std::string outcome(const error::Result<model::Run, json::ReadError>& read) {
    return read ? json::to_compact(model::RunSummary::of(*read)) : read.error().text();
}

// The whole read's outcome and the shallow one's: the summary of a run, else the error text.
void expect_same(std::string_view text, const std::string& what) {
    EXPECT_EQ(outcome(json::read_text_shallow<model::Run>(text, 2)), outcome(json::read_text<model::Run>(text)))
        << what;
}

TEST(JsonShallowRead, KeepsTheRunsOwnFieldsAndOfItsStepsTheSummarysAndDropsWhatLiesDeeper) {
    for (const char* name : {"authorization_code.json", "jwt_bearer.compact.json"}) {
        const std::string text = fixture(name);
        auto whole = json::read_text<model::Run>(text);
        auto shallow = json::read_text_shallow<model::Run>(text, 2);
        ASSERT_TRUE(whole) << whole.error().text();
        ASSERT_TRUE(shallow) << shallow.error().text();
        EXPECT_EQ(model::RunSummary::of(*shallow), model::RunSummary::of(*whole)) << name;
        EXPECT_EQ(shallow->id, whole->id);
        EXPECT_EQ(shallow->discovery_url, whole->discovery_url);
        EXPECT_EQ(shallow->config.client.client_id, whole->config.client.client_id);
        ASSERT_EQ(shallow->steps.size(), whole->steps.size());
        for (const auto& step : shallow->steps) {
            EXPECT_TRUE(step.title.empty());
            EXPECT_TRUE(step.checks.empty());
            EXPECT_TRUE(step.hops.empty());
        }
    }
}

TEST(JsonShallowRead, RefusesWhatTheWholeReadRefusesInTheSameWords) {
    // Every cut, and every byte in turn replaced by one that breaks a string,
    // an escape, a structure, a type, a name or UTF-8, in a run that holds
    // every kind of record: cut down to the first hop of its busiest step.
    auto code = json::read_text<model::Run>(fixture("authorization_code.json"));
    ASSERT_TRUE(code) << code.error().text();
    auto most_hops = std::max_element(code->steps.begin(), code->steps.end(),
                                      [](const auto& a, const auto& b) { return a.hops.size() < b.hops.size(); });
    ASSERT_FALSE(most_hops->hops.empty());
    code->steps = {*most_hops};
    code->steps[0].hops.resize(1);
    {
        const std::string text = json::to_compact(*code);
        for (std::size_t at = 0; at < text.size(); ++at) {
            expect_same(std::string_view(text).substr(0, at), "cut at " + std::to_string(at));
            for (char replacement : {'"', '\\', '1', '\xff'}) {
                if (text[at] == replacement) continue;
                std::string changed = text;
                changed[at] = replacement;
                expect_same(changed, "byte " + std::to_string(at) + " replaced");
            }
        }
    }

    // Deep any-JSON: the depth limit, duplicate keys and numbers out of range.
    std::string run = fixture("jwt_bearer.json");
    const std::string tokens = "\"tokens\": null";
    const std::size_t at = run.find(tokens);
    ASSERT_NE(at, std::string::npos);
    for (const std::string& value :
         {std::string(124, '[') + std::string(124, ']'), std::string(125, '[') + std::string(125, ']'),
          std::string(R"({"a":1,"a":2})"), std::string(R"({"a":[1e400]})"), std::string(R"({"a":"\ud800"})"),
          std::string("{\"a\":\"\xc3\"}"), std::string(R"({"a":-})")}) {
        std::string changed = run;
        changed.replace(at, tokens.size(), "\"tokens\": " + value);
        expect_same(changed, value);
    }
}

}  // namespace
