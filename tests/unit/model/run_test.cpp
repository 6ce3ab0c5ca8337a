#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "model/run.hpp"
#include "record_outcome.hpp"

namespace {

using model::Artifacts;

constexpr std::array<const char*, 16> run_keys{
    "schema_version", "id",     "project_id", "setup_id", "number", "started_at", "provider", "workflow", "options",
    "discovery_url",  "config", "discovered", "values",   "steps",  "artifacts",  "live"};

const char* const run_files[] = {"runs/authorization_code.json", "runs/jwt_bearer.json"};

std::string compact_name(std::string pretty) { return pretty.replace(pretty.size() - 5, 5, ".compact.json"); }

json::Position end_of(const std::string& text) {
    std::size_t lines = std::count(text.begin(), text.end(), '\n');
    std::size_t last = text.rfind('\n');
    return {lines + 1, last == std::string::npos ? text.size() : text.size() - last - 1};
}

TEST(RunFile, ReadsAndWritesBackByteForByte) {
    for (const char* name : run_files) {
        SCOPED_TRACE(name);
        const std::string pretty = outcome::fixture(name);
        const std::string compact = outcome::fixture(compact_name(name));
        auto run = json::read_text<model::Run>(pretty);
        ASSERT_TRUE(run) << run.error().text();
        EXPECT_EQ(json::to_pretty(*run), pretty);
        EXPECT_EQ(json::to_compact(*run), compact);

        // Every source reads the same run.
        auto from_compact = json::read_text<model::Run>(compact);
        ASSERT_TRUE(from_compact) << from_compact.error().text();
        EXPECT_EQ(*from_compact, *run);
        auto from_value = json::read_value<model::Run>(nlohmann::json::parse(pretty));
        ASSERT_TRUE(from_value) << from_value.error().text();
        EXPECT_EQ(*from_value, *run);
    }
}

TEST(RunFile, HoldsWhatTheFileSays) {
    auto run = json::read_text<model::Run>(outcome::fixture("runs/authorization_code.json"));
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->number, 4u);
    EXPECT_EQ(run->config.endpoints.jwks_uri, "http://127.0.0.1:8400/jwks");
    EXPECT_EQ(run->config.client.client_auth, model::ClientAuth::ClientSecretBasic);
    ASSERT_EQ(run->steps.size(), 6u);
    const model::Step& token = run->steps[2];
    EXPECT_EQ(token.request->headers.at(0).fill, model::Fill::BasicAuth);
    EXPECT_EQ(token.request->params.at(1).source, (model::Source{"code", 2}));
    EXPECT_EQ(token.checks.at(4).status, model::CheckStatus::Warn);
    EXPECT_FALSE(run->steps[4].finished_at.has_value());
    EXPECT_FALSE(run->steps[4].request.has_value());
    const model::Hop& first = run->steps[1].hops.at(0);
    EXPECT_EQ(first.cookies_refused.at(0).blocked, std::vector<std::string>{"SameSiteNoneInsecure"});
    EXPECT_EQ(first.status, std::optional<std::uint16_t>(303));
    const nlohmann::json& claims = *run->artifacts.id_token_claims;
    EXPECT_TRUE(claims.at("x_largest").is_number_unsigned());
    EXPECT_TRUE(claims.at("x_smallest").is_number_integer());
    EXPECT_TRUE(claims.at("x_ratio").is_number_float());
    EXPECT_TRUE(claims.at("sid").is_null());  // a null inside a value is kept
    EXPECT_FALSE(run->artifacts.assertion.has_value());
}

TEST(RunFile, EveryKeyIsRequired) {
    const auto whole = nlohmann::json::parse(outcome::fixture("runs/jwt_bearer.json"));
    for (const char* key : run_keys) {
        auto without = whole;
        without.erase(key);
        const std::string text = without.dump();
        auto read = json::read_text<model::Run>(text);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error().message, "missing field `" + std::string(key) + "`");
        EXPECT_EQ(read.error().position, end_of(text)) << key;
        EXPECT_EQ(json::read_value<model::Run>(without).error().text(), "missing field `" + std::string(key) + "`");
    }
    auto without_two = whole;
    without_two.erase("live");
    without_two.erase("schema_version");
    EXPECT_EQ(json::read_value<model::Run>(without_two).error().text(), "missing field `schema_version`");
    // Required is not nullable.
    for (const char* key : {"config", "artifacts", "discovered", "steps"}) {
        auto nulled = whole;
        nulled[key] = nullptr;
        EXPECT_EQ(json::read_value<model::Run>(nulled).error().message.rfind("invalid type: null, expected ", 0), 0u)
            << key;
    }
}

TEST(RunFile, ArrayFormHoldsExactlySixteenValues) {
    const auto whole = nlohmann::json::parse(outcome::fixture("runs/jwt_bearer.json"));
    auto values = nlohmann::json::array();
    for (const char* key : run_keys) values.push_back(whole.at(key));

    auto as_array = json::read_text<model::Run>(values.dump());
    auto as_object = json::read_value<model::Run>(whole);
    ASSERT_TRUE(as_array) << as_array.error().text();
    EXPECT_EQ(*as_array, *as_object);

    auto fifteen = values;
    fifteen.erase(fifteen.end() - 1);
    const std::string short_text = fifteen.dump();
    EXPECT_EQ(json::read_text<model::Run>(short_text).error().text(),
              "invalid length 15, expected struct Run with 16 elements at line 1 column " +
                  std::to_string(short_text.size()));
    EXPECT_EQ(json::read_value<model::Run>(fifteen).error().text(),
              "invalid length 15, expected struct Run with 16 elements");
    EXPECT_EQ(json::read_text<model::Run>("[3]").error().text(),
              "invalid length 1, expected struct Run with 16 elements at line 1 column 3");

    std::string long_text = values.dump();
    long_text.insert(long_text.size() - 1, ",0");
    EXPECT_EQ(json::read_text<model::Run>(long_text).error().text(),
              "trailing characters at line 1 column " + std::to_string(long_text.size() - 1));
    auto seventeen = values;
    seventeen.push_back(0);
    EXPECT_EQ(json::read_value<model::Run>(seventeen).error().text(),
              "invalid length 17, expected fewer elements in array");
}

TEST(RunFile, WhatMayStandAroundAndInsideIt) {
    const std::string pretty = outcome::fixture("runs/jwt_bearer.json");
    const auto lines = end_of(pretty).line;
    EXPECT_TRUE(json::read_text<model::Run>(pretty + "\n"));
    EXPECT_TRUE(json::read_text<model::Run>("\r\n\t " + pretty + " \r\n\t"));
    EXPECT_EQ(json::read_text<model::Run>(pretty + " x").error().text(),
              "trailing characters at line " + std::to_string(lines) + " column 3");
    EXPECT_EQ(json::read_text<model::Run>(pretty + "{}").error().text(),
              "trailing characters at line " + std::to_string(lines) + " column 2");
    EXPECT_EQ(json::read_text<model::Run>(R"("run")").error().text(),
              R"(invalid type: string "run", expected struct Run at line 1 column 5)");

    // An unknown key is read past and gone when the run is written again.
    std::string extra = pretty;
    extra.insert(1, "\n  \"note\": {\"kept\": [1, 2]},");
    auto read = json::read_text<model::Run>(extra);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::to_pretty(*read), pretty);

    // live as the file gives it; options without pkce use PKCE.
    auto whole = nlohmann::json::parse(pretty);
    whole["live"] = false;
    whole["options"] = nlohmann::json::object();
    auto edited = json::read_text<model::Run>(whole.dump());
    ASSERT_TRUE(edited) << edited.error().text();
    EXPECT_FALSE(edited->live);
    EXPECT_TRUE(edited->options.pkce);

    whole["steps"][0]["status"] = "done";
    EXPECT_EQ(json::read_value<model::Run>(whole).error().text(),
              "unknown variant `done`, expected one of `pending`, `ok`, `failed`");
}

TEST(RunJson, NewRunWritesEveryKey) {
    model::Run run;
    run.live = true;
    const std::string compact = json::to_compact(run);
    EXPECT_EQ(compact,
              R"({"schema_version":3,"id":"","project_id":"","setup_id":"","number":0,"started_at":0,)"
              R"("provider":"oidc","workflow":"authorization_code","options":{"pkce":true},"discovery_url":"",)"
              R"("config":{"issuer":"","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"",)"
              R"("jwks_uri":"","end_session_endpoint":"","client_id":"","redirect_uri":"",)"
              R"("post_logout_redirect_uri":"","scope":"","client_auth":"none","extra_authorize":[],)"
              R"("extra_token":[],"assertion_header":"","assertion_claims":"","ignore_validation":false},)"
              R"("discovered":{},"values":{"state":"","nonce":"","code_verifier":""},"steps":[],)"
              R"("artifacts":{"redirect_url":null,"code":null,"tokens":null,"id_token_claims":null,)"
              R"("userinfo":null,"assertion":null,"logout_redirect_url":null},"live":true})");
    auto back = json::read_text<model::Run>(json::to_pretty(run));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, run);
}

TEST(RunJson, DiscoveredValuesAreWrittenInKeyOrder) {
    model::Run run;
    run.discovered = {{"b", "1"}, {"a", "2"}, {"B", "3"}};
    const std::string compact = json::to_compact(run);
    EXPECT_NE(compact.find(R"("discovered":{"B":"3","a":"2","b":"1"})"), std::string::npos);
}

constexpr std::string_view no_artifacts =
    R"({"redirect_url":null,"code":null,"tokens":null,"id_token_claims":null,"userinfo":null,"assertion":null,)"
    R"("logout_redirect_url":null})";

TEST(ArtifactsJson, NullIsAbsentAndValuesAreWrittenSorted) {
    outcome::expect_text_cases<Artifacts>({
        {"{}", no_artifacts},
        {"[]", no_artifacts},
        {R"({"tokens":null,"id_token_claims":null,"userinfo":null})", no_artifacts},
        {R"({"tokens":{"access_token":"a","token_type":"Bearer","expires_in":3600}})",
         R"({"redirect_url":null,"code":null,"tokens":{"access_token":"a","expires_in":3600,"token_type":"Bearer"},)"
         R"("id_token_claims":null,"userinfo":null,"assertion":null,"logout_redirect_url":null})"},
        // Any JSON value: a repeated key keeps the later value; arrays keep their order.
        {R"({"userinfo":{"sub":"a","sub":"b","x":[3,1,{"z":null,"y":-1.5}]}})",
         R"({"redirect_url":null,"code":null,"tokens":null,"id_token_claims":null,)"
         R"("userinfo":{"sub":"b","x":[3,1,{"y":-1.5,"z":null}]},"assertion":null,"logout_redirect_url":null})"},
        {R"({"tokens":"text","userinfo":false})",
         R"({"redirect_url":null,"code":null,"tokens":"text","id_token_claims":null,"userinfo":false,)"
         R"("assertion":null,"logout_redirect_url":null})"},
        {R"({"code":""})",
         R"({"redirect_url":null,"code":"","tokens":null,"id_token_claims":null,"userinfo":null,"assertion":null,)"
         R"("logout_redirect_url":null})"},
        {R"(["r","c"])",
         R"({"redirect_url":"r","code":"c","tokens":null,"id_token_claims":null,"userinfo":null,"assertion":null,)"
         R"("logout_redirect_url":null})"},
        {R"([null,null,null,null,null,null,null,null])", "trailing characters at line 1 column 37"},
        {R"({"code":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"code":"a","code":"b"})", "duplicate field `code` at line 1 column 18"},
        {R"({"tokens":{"a":1,})", "trailing comma at line 1 column 18"},
        {"0", "invalid type: integer `0`, expected struct Artifacts at line 1 column 1"},
    });
}

}  // namespace
