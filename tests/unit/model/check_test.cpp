/*
 * Pins how a Check is built and how it travels through JSON. The first test fixes the status and
 * detail that `of` and `warn` give, the second fixes the exact result or error text for a range of
 * JSON inputs, and the third sends a whole list out through the writer and back through the reader
 * in both styles. Each test builds its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/check.hpp"
#include "record_outcome.hpp"

namespace {

using model::Check;
using model::CheckStatus;

TEST(CheckConstructors, StatusFollowsTheFlagAndTheDetailIsKept) {
    struct Case {
        Check made;
        CheckStatus status;
        std::string detail;
    };
    const Case cases[] = {
        {Check::of("state matches", true, ""), CheckStatus::Pass, ""},
        {Check::of("exp is in the future", true, "3599 s left"), CheckStatus::Pass, "3599 s left"},
        {Check::of("state matches", false, "the redirect's state is not the one sent"), CheckStatus::Fail,
         "the redirect's state is not the one sent"},
        {Check::of("nonce matches", false, ""), CheckStatus::Fail, ""},
        {Check::warn("validation ignored", "scope is blank"), CheckStatus::Warn, "scope is blank"},
        {Check::warn("validation ignored", ""), CheckStatus::Warn, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made.status, c.status) << c.made.name;
        EXPECT_EQ(c.made.detail, c.detail) << c.made.name;
    }
    // The loop uses the name only as a failure label, so the name itself is checked here.
    EXPECT_EQ(Check::of("state matches", true, "").name, "state matches");
}

TEST(CheckJson, ReadingForms) {
    // The right side is either the Check read, as compact JSON, or the error. Absent members
    // become empty strings and `pass`; array elements fill name, status and detail in that order.
    // Columns count from 1: in `["a","pass","b","c"]` the surplus fourth element opens at 17.
    outcome::expect_text_cases<Check>({
        {"{}", R"({"name":"","status":"pass","detail":""})"},
        {"[]", R"({"name":"","status":"pass","detail":""})"},
        {R"(["exp is in the future"])", R"({"name":"exp is in the future","status":"pass","detail":""})"},
        {R"(["a","warn","b"])", R"({"name":"a","status":"warn","detail":"b"})"},
        {R"(["a","pass","b","c"])", "trailing characters at line 1 column 17"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"status":"done"})", "unknown variant `done`, expected one of `pass`, `warn`, `fail` at line 1 column 16"},
        {R"({"status":"Pass"})", "unknown variant `Pass`, expected one of `pass`, `warn`, `fail` at line 1 column 16"},
        // From text, an enumeration that is neither string nor object is no value at all.
        {R"({"status":null})", "expected value at line 1 column 11"},
        {R"({"detail":null})", "invalid type: null, expected a string at line 1 column 14"},
        {"5", "invalid type: integer `5`, expected struct Check at line 1 column 1"},
        {R"("state matches")", R"(invalid type: string "state matches", expected struct Check at line 1 column 15)"},
    });
}

TEST(CheckJson, ListsRoundTripInOrder) {
    // Out of name order and with "b" twice, so sorting or merging by name would fail the
    // comparison.
    std::vector<Check> checks{Check::of("b", false, "why"), Check::warn("a", ""), Check::of("b", true, "")};
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        std::string text;
        json::append(text, checks, style);
        auto back = json::read_text<std::vector<Check>>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, checks);
    }
    EXPECT_EQ(json::to_compact(std::vector<Check>{}), "[]");
    // Even the pretty style puts no line break inside an empty list.
    EXPECT_EQ(json::to_pretty(std::vector<Check>{}), "[]");
    auto empty = json::read_text<std::vector<Check>>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
