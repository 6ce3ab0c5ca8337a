/*
 * Fixes the JSON contract of ClientSettings and its nested SharedParam entries in both directions.
 * Reading is tried from raw text, where errors carry a line and column, and from an already parsed
 * value, where the same kinds of mistake are told without a position. Writing is compared with
 * exact strings, so member order, indentation and the form of empty lists all count, and the
 * written text is then read back to show that nothing is lost.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json_checks.hpp"
#include "model/client_settings.hpp"

namespace {

using model::ClientAuth;
using model::ClientSettings;
using model::SharedParam;

using json_test::text_error;
using json_test::value_error;

TEST(ClientSettingsRead, EmptyObjectAndEmptyArrayGiveTheReadingDefaults) {
    // The last text holds only keys that match no field: `audience` is unknown, and `Scope` and
    // `PKCE` differ from the real names in case. They are skipped without an error, so even
    // `"PKCE":true` leaves pkce false.
    for (std::string_view text : {"{}", "[]", " [ ] ", "{\"audience\":\"x\",\"Scope\":\"y\",\"PKCE\":true}"}) {
        auto read = json::read_text<ClientSettings>(text);
        ASSERT_TRUE(read) << text << ": " << read.error().text();
        // This comparison would still hold if the struct's own defaults changed, so the checks
        // after it name the expected values outright.
        EXPECT_EQ(*read, ClientSettings{}) << text;
        // Not a new project's initial values: no scope, no PKCE.
        EXPECT_EQ(read->scope, "") << text;
        EXPECT_FALSE(read->pkce) << text;
        EXPECT_EQ(read->client_auth, ClientAuth::None) << text;
        EXPECT_TRUE(read->extra_authorize.empty() && read->extra_token.empty()) << text;
    }
}

TEST(ClientSettingsRead, ArrayFormTakesValuesInFieldOrder) {
    auto one = json::read_text<ClientSettings>(R"(["web-client"])");
    ASSERT_TRUE(one) << one.error().text();
    ClientSettings expected;
    // One element fills the first field and the rest keep their defaults, so a short array is
    // accepted.
    expected.client_id = "web-client";
    EXPECT_EQ(*one, expected);

    // All ten positions are filled, so moving a field in the reading order breaks this test: "p"
    // lands in the third field, "s" in the fourth, and the sixth element is the pkce flag. The
    // nested entries show that each list item may itself be an array, read as id, name, value, or
    // an object, where the absent id and value become empty strings.
    auto all = json::read_text<ClientSettings>(
        R"(["c","r","p","s","private_key_jwt",true,[["i","prompt","none"]],[{"name":"audience"}],"h","a"])");
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(all->post_logout_redirect_uri, "p");
    EXPECT_EQ(all->scope, "s");
    EXPECT_EQ(all->client_auth, ClientAuth::PrivateKeyJwt);
    EXPECT_TRUE(all->pkce);
    EXPECT_EQ(all->extra_authorize, (std::vector<SharedParam>{{"i", "prompt", "none"}}));
    EXPECT_EQ(all->extra_token, (std::vector<SharedParam>{{"", "audience", ""}}));
    EXPECT_EQ(all->assertion_header, "h");
    EXPECT_EQ(all->assertion_claims, "a");
}

TEST(ClientSettingsRead, RefusesBadValuesWithTheirPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // The column depends on what is refused. A surplus element is reported where it starts: the
    // eleventh value of the first case opens at column 39. A refused string, number or null is
    // reported at its last character, so the null in `{"extra_token":null}`, which spans columns
    // 16 to 19, gives 19. A map is reported at its opening brace, and a repeated key at its
    // closing quote. The last case spreads over several lines to show that the column restarts on
    // each line.
    const Case cases[] = {
        {R"(["","","","","none",false,[],[],"","",""])", "trailing characters at line 1 column 39"},
        {R"({"client_auth":"basic"})",
         "unknown variant `basic`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt` at line 1 column 22"},
        {R"({"client_auth":"Client_Secret_Basic"})",
         "unknown variant `Client_Secret_Basic`, expected one of `none`, `client_secret_basic`, "
         "`client_secret_post`, `private_key_jwt` at line 1 column 36"},
        {R"({"pkce":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
        {R"({"extra_token":null})", "invalid type: null, expected a sequence at line 1 column 19"},
        {R"({"extra_authorize":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
        {R"({"scope":null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"scope":"a","scope":"b"})", "duplicate field `scope` at line 1 column 20"},
        {R"({"extra_authorize":["prompt"]})",
         "invalid type: string \"prompt\", expected struct SharedParam at line 1 column 28"},
        {R"({"extra_token":[["i","n","v","x"]]})", "trailing characters at line 1 column 30"},
        {R"({"extra_token":[{"id":1}]})", "invalid type: integer `1`, expected a string at line 1 column 23"},
        {R"("openid")", "invalid type: string \"openid\", expected struct ClientSettings at line 1 column 8"},
        {"{\n  \"client_id\": \"a\",\n  \"pkce\": 1\n}",
         "invalid type: integer `1`, expected a boolean at line 3 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<ClientSettings>(c.text), c.error) << c.text;
}

TEST(ClientSettingsRead, ParsedArgumentGivesTheSameErrorsWithoutPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Besides the missing position, the surplus error differs: a parsed array knows its size, so
    // the message gives the full length, 11 for the settings and 4 for the nested entry, where the
    // text reader says only "trailing characters".
    const Case cases[] = {
        {R"(["","","","","none",false,[],[],"","",""])", "invalid length 11, expected fewer elements in array"},
        {R"({"client_auth":"basic"})",
         "unknown variant `basic`, expected one of `none`, `client_secret_basic`, `client_secret_post`, "
         "`private_key_jwt`"},
        {R"({"pkce":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"extra_token":null})", "invalid type: null, expected a sequence"},
        {R"({"extra_token":[["i","n","v","x"]]})", "invalid length 4, expected fewer elements in array"},
        {R"(7)", "invalid type: integer `7`, expected struct ClientSettings"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error<ClientSettings>(c.text), c.error) << c.text;

    // An enumeration may also come as an object with one key, the variant's name, holding null.
    // The unknown member is skipped whatever its type.
    auto read = json::read_value<ClientSettings>(
        nlohmann::json::parse(R"({"scope":"openid","client_auth":{"client_secret_post":null},"unknown":[1]})"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->scope, "openid");
    EXPECT_EQ(read->client_auth, ClientAuth::ClientSecretPost);
    EXPECT_FALSE(read->pkce);
}

TEST(SharedParamRead, DefaultsAndArrayForm) {
    auto empty = json::read_text<SharedParam>("{}");
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_EQ(*empty, SharedParam{});

    auto three = json::read_text<SharedParam>(R"(["pA1_prompt00","prompt","login"])");
    ASSERT_TRUE(three) << three.error().text();
    EXPECT_EQ(*three, (SharedParam{"pA1_prompt00", "prompt", "login"}));

    // An empty value is a value, kept as it is.
    auto blank = json::read_text<SharedParam>(R"({"value":"","name":" acr_values "})");
    // The members come in reverse order, the id is absent, and the spaces around the name survive,
    // so reading matches by key and does not trim.
    ASSERT_TRUE(blank) << blank.error().text();
    EXPECT_EQ(*blank, (SharedParam{"", " acr_values ", ""}));
}

TEST(ClientSettingsWrite, EveryFieldInOrderAndEmptyListsAsBrackets) {
    // Default values are written out too and no member is left out, so a reader of the output can
    // count on all ten keys.
    EXPECT_EQ(json::to_compact(ClientSettings{}),
              R"({"client_id":"","redirect_uri":"","post_logout_redirect_uri":"","scope":"","client_auth":"none",)"
              R"("pkce":false,"extra_authorize":[],"extra_token":[],"assertion_header":"","assertion_claims":""})");

    ClientSettings settings;
    settings.client_auth = ClientAuth::ClientSecretBasic;
    settings.pkce = true;
    // One list is filled and the other left empty, so the pretty text shows both forms: nested
    // entries indented two more spaces per level, and a bare `[]`.
    settings.extra_token = {{"tK1", "audience", "https://api"}};
    EXPECT_EQ(json::to_pretty(settings),
              "{\n"
              "  \"client_id\": \"\",\n"
              "  \"redirect_uri\": \"\",\n"
              "  \"post_logout_redirect_uri\": \"\",\n"
              "  \"scope\": \"\",\n"
              "  \"client_auth\": \"client_secret_basic\",\n"
              "  \"pkce\": true,\n"
              "  \"extra_authorize\": [],\n"
              "  \"extra_token\": [\n"
              "    {\n"
              "      \"id\": \"tK1\",\n"
              "      \"name\": \"audience\",\n"
              "      \"value\": \"https://api\"\n"
              "    }\n"
              "  ],\n"
              "  \"assertion_header\": \"\",\n"
              "  \"assertion_claims\": \"\"\n"
              "}");

    // Both styles must read back to equal settings, since whitespace carries no meaning.
    for (const auto& text : {json::to_compact(settings), json::to_pretty(settings)}) {
        auto back = json::read_text<ClientSettings>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, settings);
    }
}

}  // namespace
