// Enumerations: the string form, the single-key object form, and how text
// and parsed values differ in what they refuse.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_checks.hpp"

namespace {

using json_test::check_reads;

const std::string workflows = "expected one of `authorization_code`, `jwt_bearer`, `client_credentials`";
const std::string step_keys =
    "expected one of `configure`, `authorize`, `token`, `userinfo`, `refresh`, `logout`, `assertion`";

TEST(JsonEnumRead, StringAndSingleKeyForms) {
    check_reads<model::WorkflowId>({
        {R"("jwt_bearer")", "ok", "ok"},
        {R"({"jwt_bearer":null})", "ok", "ok"},
        {R"( { "jwt_bearer" : null } )", "ok", "ok"},
        {R"({"jwt_bearer":1})", "invalid type: integer `1`, expected unit at line 1 column 15",
         "invalid type: integer `1`, expected unit"},
        {R"({"jwt_bearer":{}})", "invalid type: map, expected unit at line 1 column 15",
         "invalid type: map, expected unit"},
        {R"({"jwt_bearer":"x"})", "invalid type: string \"x\", expected unit at line 1 column 17",
         "invalid type: string \"x\", expected unit"},
        {R"("Jwt_bearer")", "unknown variant `Jwt_bearer`, " + workflows + " at line 1 column 12",
         "unknown variant `Jwt_bearer`, " + workflows},
        {R"(" jwt_bearer")", "unknown variant ` jwt_bearer`, " + workflows + " at line 1 column 13",
         "unknown variant ` jwt_bearer`, " + workflows},
        {R"("1")", "unknown variant `1`, " + workflows + " at line 1 column 3", "unknown variant `1`, " + workflows},
        {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
        {"-2.5", "expected value at line 1 column 1", "invalid type: floating point `-2.5`, expected string or map"},
        {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
        {"true", "expected value at line 1 column 1", "invalid type: boolean `true`, expected string or map"},
        {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
        {R"(["jwt_bearer"])", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
        {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
        {"{ }", "expected value at line 1 column 3", "invalid value: map, expected map with a single key"},
    });
}

TEST(JsonEnumRead, ObjectFormSyntax) {
    check_reads<model::StepKey>({
        {R"({"token":null,"refresh":null})", "expected value at line 1 column 14",
         "invalid value: map, expected map with a single key"},
        {R"({"token":null ,"refresh":null})", "expected value at line 1 column 15",
         "invalid value: map, expected map with a single key"},
        {R"({"token":null,"token":null})", "expected value at line 1 column 14", "ok"},
        {R"({"bad":null})", "unknown variant `bad`, " + step_keys + " at line 1 column 6",
         "unknown variant `bad`, " + step_keys},
        {R"({"bad":1})", "unknown variant `bad`, " + step_keys + " at line 1 column 6",
         "unknown variant `bad`, " + step_keys},
        {R"({1:null})", "key must be a string at line 1 column 2", "-"},
        {R"({"token" null})", "expected `:` at line 1 column 10", "-"},
        {R"({"token":)", "EOF while parsing a value at line 1 column 9", "-"},
        {"{", "EOF while parsing a value at line 1 column 1", "-"},
        {R"({"token":null)", "EOF while parsing an object at line 1 column 13", "-"},
        {R"({"token")", "EOF while parsing an object at line 1 column 8", "-"},
        {R"({"tok)", "EOF while parsing a string at line 1 column 5", "-"},
        {R"({"token":nul})", "expected ident at line 1 column 13", "-"},
        {R"({"token":null}})", "trailing characters at line 1 column 15", "-"},
    });
}

TEST(JsonEnumRead, MessagesListTheVariants) {
    check_reads<model::StepStatus>({
        {R"("OK")", "unknown variant `OK`, expected one of `pending`, `ok`, `failed` at line 1 column 4",
         "unknown variant `OK`, expected one of `pending`, `ok`, `failed`"},
        {R"("ok")", "ok", "ok"},
    });
    check_reads<model::Provider>({{R"("OIDC")", "unknown variant `OIDC`, expected `oidc` at line 1 column 6",
                                   "unknown variant `OIDC`, expected `oidc`"}});
    check_reads<model::Channel>({{R"("side")", "unknown variant `side`, expected `front` or `back` at line 1 column 6",
                                  "unknown variant `side`, expected `front` or `back`"}});
    check_reads<model::SaveTarget>(
        {{R"("both")", "unknown variant `both`, expected `setup` or `project` at line 1 column 6",
          "unknown variant `both`, expected `setup` or `project`"}});
    check_reads<model::CheckStatus>(
        {{R"("")", "unknown variant ``, expected one of `pass`, `warn`, `fail` at line 1 column 2",
          "unknown variant ``, expected one of `pass`, `warn`, `fail`"}});
    check_reads<model::Fill>(
        {{R"("x")",
          "unknown variant `x`, expected one of `client_secret`, `basic_auth`, `client_assertion` at "
          "line 1 column 3",
          "unknown variant `x`, expected one of `client_secret`, `basic_auth`, `client_assertion`"}});
    check_reads<model::ClientAuth>(
        {{R"({"private_key_jwt":{}})", "invalid type: map, expected unit at line 1 column 20",
          "invalid type: map, expected unit"}});
}

TEST(JsonEnumRead, OptionalEnumerationsReadNullAsAbsent) {
    for (auto text : {R"({"fill":null})", "{}"}) {
        auto from_text = json::read_text<model::Param>(text);
        ASSERT_TRUE(from_text);
        EXPECT_FALSE(from_text->fill.has_value());
        auto from_value = json::read_value<model::Param>(nlohmann::json::parse(text));
        ASSERT_TRUE(from_value);
        EXPECT_FALSE(from_value->fill.has_value());
    }
    auto tree = json::read_text<json_test::Tree>(R"({"fill":{"client_assertion":null}})");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->fill, model::Fill::ClientAssertion);
}

// Every variant is written as its bare string in both forms and reads back
// from text and from a parsed value.
template <class E> void every_variant_round_trips() {
    const auto& names = json::Enum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto variant = static_cast<E>(i);
        std::string quoted = "\"" + std::string(names[i]) + "\"";
        EXPECT_EQ(json::to_compact(variant), quoted);
        EXPECT_EQ(json::to_pretty(variant), quoted);
        EXPECT_EQ(json::name_of(variant), names[i]);
        EXPECT_EQ(json::variant_named<E>(names[i]), variant);
        auto from_text = json::read_text<E>(quoted);
        ASSERT_TRUE(from_text) << quoted;
        EXPECT_EQ(*from_text, variant);
        auto from_value = json::read_value<E>(nlohmann::json(std::string(names[i])));
        ASSERT_TRUE(from_value) << quoted;
        EXPECT_EQ(*from_value, variant);
    }
}

TEST(JsonEnumRoundTrip, EveryVariantOfEveryEnumeration) {
    every_variant_round_trips<model::WorkflowId>();
    every_variant_round_trips<model::ClientAuth>();
    every_variant_round_trips<model::StepKey>();
    every_variant_round_trips<model::StepStatus>();
    every_variant_round_trips<model::CheckStatus>();
    every_variant_round_trips<model::Fill>();
    every_variant_round_trips<model::Provider>();
    every_variant_round_trips<model::Channel>();
    every_variant_round_trips<model::SaveTarget>();
}

TEST(JsonEnumLookup, MatchesWholeTextExactly) {
    EXPECT_EQ(json::variant_named<model::StepStatus>("ok"), model::StepStatus::Ok);
    EXPECT_FALSE(json::variant_named<model::StepStatus>("OK"));
    EXPECT_FALSE(json::variant_named<model::StepStatus>("ok "));
    EXPECT_FALSE(json::variant_named<model::StepStatus>("1"));
    EXPECT_FALSE(json::variant_named<model::StepStatus>(""));
}

}  // namespace
