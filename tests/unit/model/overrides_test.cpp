/*
 * Checks that ClientOverrides keeps a null or missing field, which inherits, apart from one that
 * holds a value, even an empty one. Inputs take two routes: json::read_text works on raw text and
 * reports errors with line and column, json::read_value works on an already parsed nlohmann::json
 * and reports them without. text_error and value_error give the message from one route or the
 * other, so a table row can state both. The change lists for authorize and token parameters belong
 * to the same record and follow stricter rules: null is refused for them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json_checks.hpp"
#include "model/overrides.hpp"

namespace {

using model::ClientAuth;
using model::ClientOverrides;
using model::Param;
using model::ParamChanges;

using json_test::text_error;
using json_test::value_error;

// The ten keys in written order, which the array form follows too. The change lists appear as
// objects with two empty arrays; writing null for them would produce text that the reader refuses.
constexpr std::string_view empty_overrides_compact =
    R"({"client_id":null,"redirect_uri":null,"post_logout_redirect_uri":null,"scope":null,"client_auth":null,)"
    R"("pkce":null,"extra_authorize":{"disabled":[],"added":[]},"extra_token":{"disabled":[],"added":[]},)"
    R"("assertion_header":null,"assertion_claims":null})";

TEST(OverridesWrite, EmptyOverridesWriteNullsAndEmptyChanges) {
    // Pins the exact text, so that later tests can feed the same constant to the reader and expect
    // an empty record.
    EXPECT_EQ(json::to_compact(ClientOverrides{}), empty_overrides_compact);
}

TEST(OverridesRead, MissingKeysAndNullsInheritEverything) {
    // A braced list in a range-for needs elements of one type, and the literals are const char*,
    // hence data() on the view. That works because the view covers a whole string literal, which
    // ends in a null character. Scope with a capital is an unknown key, so its "x" must not reach
    // scope. An empty object and an empty array both stand for an empty change list.
    for (std::string_view text :
         {"{}", "[]", empty_overrides_compact.data(), R"({"scope":null,"pkce":null,"client_auth":null,"Scope":"x"})",
          R"({"extra_token":{}})", R"({"extra_authorize":[]})"}) {
        auto read = json::read_text<ClientOverrides>(text);
        ASSERT_TRUE(read) << text << ": " << read.error().text();
        EXPECT_EQ(*read, ClientOverrides{}) << text;
    }
}

// "" and false are overrides; only null (or a missing key) inherits.
TEST(OverridesRead, EmptyTextAndFalseAreOverridesUnlikeNull) {
    // The three optional fields state what a row expects; std::nullopt means that the reader must
    // leave the field inheriting.
    struct Case {
        std::string_view text;
        std::optional<std::string> scope;
        std::optional<bool> pkce;
        std::optional<ClientAuth> client_auth;
    };
    // The last row uses the array form, where position decides: the fourth element is scope and
    // the sixth is pkce, so "" and false land there while the nulls before and between them
    // inherit. The object {"private_key_jwt":null} is the long way to name a variant.
    const Case cases[] = {
        {R"({"scope":""})", "", std::nullopt, std::nullopt},
        {R"({"scope":null})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"pkce":false})", std::nullopt, false, std::nullopt},
        {R"({"pkce":true,"client_auth":"none"})", std::nullopt, true, ClientAuth::None},
        {R"({"client_auth":{"private_key_jwt":null}})", std::nullopt, std::nullopt, ClientAuth::PrivateKeyJwt},
        {R"([null,null,null,"",null,false])", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row goes through both readers, so the difference between null and an empty value
        // cannot hold in one and be lost in the other.
        for (bool parsed : {false, true}) {
            auto read = parsed ? json::read_value<ClientOverrides>(nlohmann::json::parse(c.text))
                               : json::read_text<ClientOverrides>(c.text);
            ASSERT_TRUE(read) << c.text << ": " << read.error().text();
            EXPECT_EQ(read->scope, c.scope) << c.text;
            EXPECT_EQ(read->pkce, c.pkce) << c.text;
            EXPECT_EQ(read->client_auth, c.client_auth) << c.text;
            // No row gives client_id a value; the array row has null in its place.
            EXPECT_FALSE(read->client_id.has_value()) << c.text;
        }
    }

    // The remaining text fields, all given as "", which has to arrive as a present empty string.
    auto texts = json::read_text<ClientOverrides>(
        R"({"client_id":"","redirect_uri":"","post_logout_redirect_uri":"","assertion_header":"","assertion_claims":""})");
    ASSERT_TRUE(texts) << texts.error().text();
    for (const auto* text : {&texts->client_id, &texts->redirect_uri, &texts->post_logout_redirect_uri,
                             &texts->assertion_header, &texts->assertion_claims})
        EXPECT_EQ(*text, std::optional<std::string>(""));
}

// Added entries may be objects or arrays. ["audience"] supplies just the name, so the remaining
// fields keep their defaults and the result equals Param::make("audience", ""). In disabled, b
// stands twice and before a: the list is neither sorted nor reduced to distinct entries.
TEST(OverridesRead, ChangeListsKeepOrderRepeatsAndAddedParamsWhole) {
    auto read = json::read_text<ClientOverrides>(
        R"({"extra_token":{"added":[{"name":"code","value":"v","source":{"what":"code","step":2},"secret":true,)"
        R"("fill":"client_secret"},["audience"]],"disabled":["b","a","b"]}})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->extra_token.disabled, (std::vector<std::string>{"b", "a", "b"}));
    // The arguments are name, value, and then the source as what and step. The secret and fill
    // fields are set afterwards to match the input.
    Param kept = Param::from_step("code", "v", "code", 2);
    kept.secret = true;
    kept.fill = model::Fill::ClientSecret;
    EXPECT_EQ(read->extra_token.added, (std::vector<Param>{kept, Param::make("audience", "")}));
    EXPECT_EQ(read->extra_authorize, ParamChanges{});

    // Writes and reads once more to show that the lists also survive the writer.
    auto back = json::read_text<ClientOverrides>(json::to_pretty(*read));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, *read);
}

TEST(OverridesRead, RefusesNullChangeListsAndBadValues) {
    struct Case {
        std::string_view text;
        std::string_view text_error;   // read from projects.json
        std::string_view value_error;  // read as a command argument
    };
    // A surplus element is worded differently by route. In {"extra_token":[[],[],[]]} the text
    // reader takes two lists and stops at the third, column 23, with trailing characters; the
    // value reader knows the whole length and reports 3. The row with eleven elements does the
    // same for ClientOverrides, which has ten.
    const Case cases[] = {
        {R"({"extra_token":null})", "invalid type: null, expected struct ParamChanges at line 1 column 19",
         "invalid type: null, expected struct ParamChanges"},
        {R"({"extra_authorize":"none"})",
         "invalid type: string \"none\", expected struct ParamChanges at line 1 column 25",
         "invalid type: string \"none\", expected struct ParamChanges"},
        {R"({"extra_authorize":{"disabled":null}})", "invalid type: null, expected a sequence at line 1 column 35",
         "invalid type: null, expected a sequence"},
        {R"({"extra_token":{"added":null}})", "invalid type: null, expected a sequence at line 1 column 28",
         "invalid type: null, expected a sequence"},
        {R"({"extra_token":{"disabled":[7]}})", "invalid type: integer `7`, expected a string at line 1 column 29",
         "invalid type: integer `7`, expected a string"},
        {R"({"extra_token":{"added":["x"]}})", "invalid type: string \"x\", expected struct Param at line 1 column 28",
         "invalid type: string \"x\", expected struct Param"},
        {R"({"extra_token":[[],[],[]]})", "trailing characters at line 1 column 23",
         "invalid length 3, expected fewer elements in array"},
        {R"([null,null,null,null,null,null,{},{},null,null,null])", "trailing characters at line 1 column 48",
         "invalid length 11, expected fewer elements in array"},
        {R"({"client_auth":"basic"})",
         "unknown variant `basic`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt` at line 1 column 22",
         "unknown variant `basic`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt`"},
        {R"({"pkce":"false"})", "invalid type: string \"false\", expected a boolean at line 1 column 15",
         "invalid type: string \"false\", expected a boolean"},
        {R"({"scope":0})", "invalid type: integer `0`, expected a string at line 1 column 10",
         "invalid type: integer `0`, expected a string"},
        {R"(null)", "invalid type: null, expected struct ClientOverrides at line 1 column 4",
         "invalid type: null, expected struct ClientOverrides"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<ClientOverrides>(c.text), c.text_error) << c.text;
        EXPECT_EQ(value_error<ClientOverrides>(c.text), c.value_error) << c.text;
    }
    // A parsed argument cannot hold a key twice; a text can, and is refused.
    EXPECT_EQ(text_error<ClientOverrides>(R"({"pkce":null,"pkce":true})"),
              "duplicate field `pkce` at line 1 column 19");
    // The error is placed at the end of the second key, before its value is looked at: the
    // repeated "added" fills columns 13 to 19.
    EXPECT_EQ(text_error<ParamChanges>(R"({"added":[],"added":[]})"), "duplicate field `added` at line 1 column 19");
}

}  // namespace
