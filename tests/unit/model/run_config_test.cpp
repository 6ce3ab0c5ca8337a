/*
 * Checks the three records that describe a run: RunConfig, WorkflowOptions and RunValues.
 * RunConfig is the unusual one. In memory it has an endpoints part and a client part, but in JSON
 * it is a single flat object, and its reader takes ignore_validation directly while holding the
 * other members back until the object has ended. That decides which error is reported first and
 * where it is placed, and several tests pin exactly this. The other two records are read member by
 * member and also have an array form.
 */
#include <gtest/gtest.h>

#include "model/run_config.hpp"
#include "record_outcome.hpp"

namespace {

using model::RunConfig;
using model::RunValues;
using model::WorkflowOptions;

// The flat form with nothing set. The first six keys belong to the endpoints, the next nine to the
// client, and ignore_validation comes last. There is no pkce key, and client_auth is written as
// "none".
constexpr std::string_view empty_config =
    R"({"issuer":"","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"","jwks_uri":"",)"
    R"("end_session_endpoint":"","client_id":"","redirect_uri":"","post_logout_redirect_uri":"","scope":"",)"
    R"("client_auth":"none","extra_authorize":[],"extra_token":[],"assertion_header":"","assertion_claims":"",)"
    R"("ignore_validation":false})";

TEST(RunConfigJson, IsOneFlatObjectWithoutAnArrayForm) {
    // An array is refused at its opening bracket even when it is empty, unlike the other records
    // here. Unknown members are dropped without a look at their type, which is why a pkce that is
    // not even a boolean does no harm. In the last row both x and X are unknown and just issuer is
    // kept.
    outcome::expect_text_cases<RunConfig>({
        {"{}", empty_config},
        {" {\n}", empty_config},
        {"[]", "invalid type: sequence, expected struct RunConfig at line 1 column 1"},
        {R"(["http://127.0.0.1"])", "invalid type: sequence, expected struct RunConfig at line 1 column 1"},
        {"null", "invalid type: null, expected struct RunConfig at line 1 column 4"},
        {R"("x")", R"(invalid type: string "x", expected struct RunConfig at line 1 column 3)"},
        // The halves have no keys of their own: such members are unknown and dropped.
        {R"({"endpoints":{"issuer":"a"},"client":{"client_id":"b"}})", empty_config},
        // A run's pkce lives in its options, not in its configuration.
        {R"({"pkce":false})", empty_config},
        {R"({"pkce":"not even a boolean"})", empty_config},
        {R"({"x":[1,{"y":null}],"issuer":"a","X":{}})",
         R"({"issuer":"a")"
         R"(,"authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"","jwks_uri":"",)"
         R"("end_session_endpoint":"","client_id":"","redirect_uri":"","post_logout_redirect_uri":"","scope":"",)"
         R"("client_auth":"none","extra_authorize":[],"extra_token":[],"assertion_header":"","assertion_claims":"",)"
         R"("ignore_validation":false})"},
    });
    // The value reader has to agree: no array form, and pkce is dropped there too.
    outcome::expect_value_cases<RunConfig>({
        {"{}", empty_config},
        {"[]", "invalid type: sequence, expected struct RunConfig"},
        {R"({"pkce":false})", empty_config},
    });
}

// Own field at once; the held members go to the endpoints after the object
// has ended, and then to the client half.
TEST(RunConfigJson, ReadingOrder) {
    // Held errors are placed at the closing brace of the whole object. For the repeated issuer
    // that is column 27, although the second key ends in column 22; for {"client_auth":"mtls"} it
    // is 22, one past the string. A repeated ignore_validation is not held, so its error sits at
    // the end of the second key, column 45, and hides the bad issuer behind it. The row with
    // client_auth and jwks_uri shows the order of the halves: client_auth comes first and is
    // wrong, yet the null in jwks_uri is reported.
    outcome::expect_text_cases<RunConfig>({
        // A repeated endpoint key is found only once the whole object is read...
        {R"({"issuer":"a","issuer":"b"})", "duplicate field `issuer` at line 1 column 27"},
        // ...so a bad ignore_validation after it, and a syntax error, come first.
        {R"({"issuer":"a","issuer":"b","ignore_validation":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 48"},
        {R"({"issuer":"a","issuer":"b",})", "trailing comma at line 1 column 28"},
        {R"({"issuer":"a","issuer":"b")", "EOF while parsing an object at line 1 column 26"},
        // A repeated ignore_validation fails as soon as it is reached.
        {R"({"ignore_validation":true,"ignore_validation":false,"issuer":5})",
         "duplicate field `ignore_validation` at line 1 column 45"},
        {R"({"ignore_validation":null})", "invalid type: null, expected a boolean at line 1 column 25"},
        // Endpoints before the client half, whatever the order in the object.
        {R"({"issuer":5,"client_id":5})", "invalid type: integer `5`, expected a string at line 1 column 26"},
        {R"({"client_id":5,"issuer":5})", "invalid type: integer `5`, expected a string at line 1 column 26"},
        {R"({"client_auth":"mtls","jwks_uri":null})", "invalid type: null, expected a string at line 1 column 38"},
        {R"({"client_id":"a","client_id":"b","issuer":"x","issuer":"y"})",
         "duplicate field `issuer` at line 1 column 59"},
        {R"({"client_id":"a","client_id":"b"})", "duplicate field `client_id` at line 1 column 33"},
        {R"({"client_auth":"mtls"})",
         "unknown variant `mtls`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt` at line 1 column 22"},
        {R"({"client_auth":"None"})",
         "unknown variant `None`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt` at line 1 column 22"},
        {R"({"extra_authorize":null})", "invalid type: null, expected a sequence at line 1 column 24"},
        {R"({"extra_token":[{"name":"a","source":{"what":"code"}}]})", "missing field `step` at line 1 column 55"},
        {R"({"extra_token":[{"source":{"what":"code","step":-1}}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 54"},
    });
    // Without positions the same kinds of error keep their wording. The two rows with an issuer of
    // 5 give one message, whether or not a bad client_id stands before it.
    outcome::expect_value_cases<RunConfig>({
        {R"({"issuer":5})", "invalid type: integer `5`, expected a string"},
        {R"({"client_id":5,"issuer":5})", "invalid type: integer `5`, expected a string"},
        {R"({"ignore_validation":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"client_auth":"mtls"})",
         "unknown variant `mtls`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt`"},
    });
}

// The endpoint and client keys are read from what the object held back, so
// they follow the held-content rules of the reader, from text and from a
// parsed value alike: a surplus array element is counted, not placed.
TEST(RunConfigJson, HeldMembersFollowTheHeldContentRules) {
    // One parameter in array form with six elements, where Param has five.
    constexpr std::string_view six_values = R"({"extra_token":[["n","v",null,false,null,1]]})";
    EXPECT_EQ(outcome::from_text<RunConfig>(six_values),
              "invalid length 6, expected 5 elements in sequence at line 1 column 45");
    EXPECT_EQ(outcome::from_value<RunConfig>(six_values), "invalid length 6, expected 5 elements in sequence");
    // Read directly from text, the same array fails at the sixth element itself, column 26, with a
    // different message. Replacing the held route by a direct one would therefore change what
    // users see.
    EXPECT_EQ(outcome::from_text<model::Param>(R"(["n","v",null,false,null,1])"),
              "trailing characters at line 1 column 26");
    // A unit variant given as an object with an empty object.
    EXPECT_EQ(outcome::from_text<RunConfig>(R"({"client_auth":{"client_secret_post":{}}})"),
              std::string(empty_config).replace(empty_config.find("\"none\""), 6, "\"client_secret_post\""));
}

TEST(RunConfigJson, FullConfigRoundTripsInBothForms) {
    RunConfig config;
    // The blanks around the first address are deliberate input: neither reader nor writer may trim
    // them.
    config.endpoints = {" http://127.0.0.1:8400 ", "a", "t", "u", "", "e"};
    config.client.client_id = "quorvelle";
    config.client.redirect_uri = "http://127.0.0.1:8410/callback";
    config.client.scope = "openid";
    config.client.client_auth = model::ClientAuth::PrivateKeyJwt;
    // The same name twice, the second time with an empty value; order and repeats must both
    // survive.
    config.client.extra_authorize = {model::Param::make("prompt", "login"), model::Param::make("prompt", "")};
    config.client.extra_token = {model::Param::make("resource", "urn:x")};
    // JSON kept as a string, so its quotation marks have to be escaped when written and restored
    // when read.
    config.client.assertion_header = R"({"alg":"ES256"})";
    config.ignore_validation = true;
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        std::string text;
        json::append(text, config, style);
        auto back = json::read_text<RunConfig>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, config);
        // The text just written is parsed by nlohmann and read as a value, so the flat form is put
        // together correctly on that route as well.
        auto from_value = json::read_value<RunConfig>(nlohmann::json::parse(text));
        ASSERT_TRUE(from_value) << from_value.error().text();
        EXPECT_EQ(*from_value, config);
    }
}

TEST(WorkflowOptionsJson, MissingPkceMeansPkce) {
    // The default is true, so nothing but an explicit false turns pkce off. A key in capitals is
    // unknown and leaves it on, and null or 0 is refused instead of being taken for false. In
    // [true,false] the second element is surplus and begins in column 7.
    outcome::expect_text_cases<WorkflowOptions>({
        {"{}", R"({"pkce":true})"},
        {"[]", R"({"pkce":true})"},
        {"[false]", R"({"pkce":false})"},
        {R"({"pkce":false})", R"({"pkce":false})"},
        {R"({"PKCE":false})", R"({"pkce":true})"},
        {R"({"pkce":null})", "invalid type: null, expected a boolean at line 1 column 12"},
        {R"({"pkce":0})", "invalid type: integer `0`, expected a boolean at line 1 column 9"},
        {"[true,false]", "trailing characters at line 1 column 7"},
        {R"("pkce")", R"(invalid type: string "pkce", expected struct WorkflowOptions at line 1 column 6)"},
    });
    // An object made in code must agree with one read from {}.
    EXPECT_TRUE(WorkflowOptions{}.pkce);
}

TEST(RunValuesJson, ReadingForms) {
    // A short array fills from the front: ["s"] sets state and leaves nonce and code_verifier
    // empty. Blanks in a value are kept, and a character outside ASCII is written as it is,
    // without an escape. A fourth element is surplus and is refused at its start, column 14.
    outcome::expect_text_cases<RunValues>({
        {"{}", R"({"state":"","nonce":"","code_verifier":""})"},
        {"[]", R"({"state":"","nonce":"","code_verifier":""})"},
        {R"(["s"])", R"({"state":"s","nonce":"","code_verifier":""})"},
        {R"({"state":"","nonce":" n ","code_verifier":"•"})", R"({"state":"","nonce":" n ","code_verifier":"•"})"},
        {R"({"state":null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"nonce":"a","nonce":"b"})", "duplicate field `nonce` at line 1 column 20"},
        {R"(["a","b","c","d"])", "trailing characters at line 1 column 14"},
        {"1", "invalid type: integer `1`, expected struct RunValues at line 1 column 1"},
    });
    // The values argument of a command.
    outcome::expect_value_cases<RunValues>({
        {R"(["s"])", R"({"state":"s","nonce":"","code_verifier":""})"},
        {R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
        {R"({"code_verifier":7})", "invalid type: integer `7`, expected a string"},
    });
}

}  // namespace
