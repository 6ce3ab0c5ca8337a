// A record whose nested records' keys stand flat among its own, read from
// text and from parsed values: own fields at once, the rest held back and
// read once the object has ended.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_checks.hpp"

namespace {

using json_test::FlatConfig;
using json_test::read_ok;

using json_test::check_reads;

const std::string client_auths =
    "expected one of `none`, `client_secret_basic`, `client_secret_post`, `private_key_jwt`";

TEST(JsonFlattenRead, Cases) {
    check_reads<FlatConfig>({
        {"{}", "ok"},
        {R"({"pkce":false,"zzz":[1,{"a":null}]})", "ok"},
        {"[]", "invalid type: sequence, expected struct FlatConfig at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct FlatConfig at line 1 column 3"},
        {"null", "invalid type: null, expected struct FlatConfig at line 1 column 4"},
        // held-back keys are checked only once the object has ended
        {R"({"issuer":"a","issuer":"b"})", "duplicate field `issuer` at line 1 column 27", "ok"},
        {R"({"issuer":"a","issuer":"b",})", "trailing comma at line 1 column 28", "-"},
        {R"({"issuer":5,"client_auth":5})", "invalid type: integer `5`, expected a string at line 1 column 28"},
        {"{\n\"issuer\":5\n}", "invalid type: integer `5`, expected a string at line 3 column 1"},
        {R"({"issuer":"a","client_auth":"x"})", "unknown variant `x`, " + client_auths + " at line 1 column 32"},
        // its own field is read at once
        {R"({"ignore_validation":true,"ignore_validation":false,!})",
         "duplicate field `ignore_validation` at line 1 column 45", "-"},
        {R"({"client_auth":5,"ignore_validation":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 38"},
        // enumerations in held-back content take {} as their unit
        {R"({"client_auth":{"private_key_jwt":{}}})", "ok"},
        {R"({"client_auth":{"private_key_jwt":null}})", "ok"},
        {R"({"client_auth":{"private_key_jwt":{"a":1}}})", "invalid type: map, expected unit at line 1 column 43"},
        {R"({"client_auth":{"private_key_jwt":1}})", "invalid type: integer `1`, expected unit at line 1 column 37"},
        {R"({"client_auth":1})", "invalid type: integer `1`, expected string or map at line 1 column 17"},
        {R"({"client_auth":null})", "invalid type: null, expected string or map at line 1 column 20"},
        {R"({"client_auth":{}})", "invalid value: map, expected map with a single key at line 1 column 18"},
        {R"({"client_auth":{"none":null,"private_key_jwt":null}})",
         "invalid value: map, expected map with a single key at line 1 column 52"},
        {R"({"extra":[{"fill":{"client_secret":{}}}]})", "ok"},
        // records in held-back content word a long array their own way
        {R"({"extra":[["n","v",null,false,null,1]]})",
         "invalid length 6, expected 5 elements in sequence at line 1 column 39"},
        {R"({"extra":[{"source":["a"]}]})",
         "invalid length 1, expected struct Source with 2 elements at line 1 column 28"},
        {R"({"extra":[{"source":["a",1,2]}]})",
         "invalid length 3, expected 2 elements in sequence at line 1 column 32"},
        {R"({"extra":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
        {R"({"extra":[{"name":"a","name":"b"}]})", "duplicate field `name` at line 1 column 35", "ok"},
        // the held-back text is still read strictly
        {"{\"zzz\":[1,{\"a\":\"\xff\"}]}", "invalid unicode code point at line 1 column 18", "-"},
        {R"({"issuer":"a","zzz":[1 2]})", "expected `,` or `]` at line 1 column 24", "-"},
    });
}

TEST(JsonFlattenRead, ValuesLandInTheirRecords) {
    const char* text = R"({"pkce":false,"jwks_uri":"j","ignore_validation":true,"client_auth":{"private_key_jwt":{}},)"
                       R"("extra":[["n","v"]],"issuer":" i "})";
    FlatConfig expected;
    expected.endpoints.jwks_uri = "j";
    expected.endpoints.issuer = " i ";
    expected.client.client_auth = model::ClientAuth::PrivateKeyJwt;
    expected.client.extra = {model::Param::make("n", "v")};
    expected.ignore_validation = true;
    EXPECT_EQ(read_ok<FlatConfig>(text), expected);
    auto from_value = json::read_value<FlatConfig>(nlohmann::json::parse(text));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(*from_value, expected);
    EXPECT_EQ(read_ok<FlatConfig>("{}"), FlatConfig{});
}

TEST(JsonFlattenWrite, KeysStandFlatInDeclarationOrder) {
    EXPECT_EQ(json::to_compact(FlatConfig{}),
              R"({"issuer":"","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"",)"
              R"("jwks_uri":"","end_session_endpoint":"","client_auth":"none","extra":[],"ignore_validation":false})");
    FlatConfig config;
    config.client.extra = {model::Param::make("a", "b")};
    EXPECT_EQ(json::to_pretty(config),
              "{\n"
              "  \"issuer\": \"\",\n"
              "  \"authorization_endpoint\": \"\",\n"
              "  \"token_endpoint\": \"\",\n"
              "  \"userinfo_endpoint\": \"\",\n"
              "  \"jwks_uri\": \"\",\n"
              "  \"end_session_endpoint\": \"\",\n"
              "  \"client_auth\": \"none\",\n"
              "  \"extra\": [\n"
              "    {\n"
              "      \"name\": \"a\",\n"
              "      \"value\": \"b\",\n"
              "      \"source\": null,\n"
              "      \"secret\": false,\n"
              "      \"fill\": null\n"
              "    }\n"
              "  ],\n"
              "  \"ignore_validation\": false\n"
              "}");
}

}  // namespace
