/*
 * Checks Project, its Setup entries and lists of projects in both directions between JSON and
 * memory. Small inline texts pin the defaults, the array form, the refusals and their positions;
 * two fixture files, one pretty and one compact, then show that a larger list is written back to
 * exactly the same bytes. The fixture helper loads those files unchanged, because the comparison
 * covers line breaks too. Errors from text carry a line and column, errors from an already parsed
 * value do not.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json_checks.hpp"
#include "model/project.hpp"

namespace {

using model::ClientAuth;
using model::Project;
using model::WorkflowId;

// gtest's Test::Setup hides model::Setup inside TEST bodies: always qualify it.

using json_test::text_error;

// Read byte for byte: the pretty form ends without a line break, and so do these files.
std::string fixture(const std::string& name) {
    // Binary mode keeps the platform from translating line breaks, which would upset the
    // comparison with the written text.
    std::ifstream in(std::string(QUORVELLE_FIXTURES) + "/projects/" + name, std::ios::binary);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot
    // stand in a function that returns a string. With a file that does not open, the function goes
    // on and returns an empty string, and the caller's read then fails as well.
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// States the defaults field by field, so that the tests comparing with make_default() rest on
// known values. Note that pkce is off and client_auth is None here.
TEST(ProjectDefault, IsTheEmptyProject) {
    Project p = Project::make_default();
    EXPECT_EQ(p.id, "");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.provider, model::Provider::Oidc);
    EXPECT_EQ(p.discovery_url, "");
    EXPECT_EQ(p.config, model::Endpoints{});
    EXPECT_TRUE(p.discovered.empty());
    EXPECT_EQ(p.settings, model::ClientSettings{});
    EXPECT_FALSE(p.settings.pkce);
    EXPECT_EQ(p.settings.client_auth, ClientAuth::None);
    // One check for both flags: it fails if either of them starts as true.
    EXPECT_FALSE(p.has_client_secret || p.has_private_key);
    EXPECT_TRUE(p.setups.empty());
    EXPECT_EQ(p.created_at, 0);
}

TEST(ProjectRead, MissingKeysGiveTheDefaults) {
    // ID and Name differ from the real keys in case and are therefore unknown. An unknown key is
    // skipped with whatever it contains, and repeating one, as extra does here, is no duplicate
    // error.
    for (std::string_view text : {"{}", "[]", R"({"ID":"x","Name":"y","extra":{"deep":[1,{"a":null}]},"extra":2})"}) {
        auto project = json::read_text<Project>(text);
        ASSERT_TRUE(project) << text << ": " << project.error().text();
        EXPECT_EQ(*project, Project::make_default()) << text;

        // The same three texts serve for Setup, since none of their keys belongs to either type.
        auto setup = json::read_text<model::Setup>(text);
        ASSERT_TRUE(setup) << text << ": " << setup.error().text();
        EXPECT_EQ(*setup, model::Setup{}) << text;
        EXPECT_EQ(setup->workflow, WorkflowId::AuthorizationCode);
        EXPECT_EQ(setup->overrides, model::ClientOverrides{});
        EXPECT_EQ(setup->next_run_number, 0u);
        EXPECT_EQ(setup->created_at, 0);
    }
}

TEST(ProjectRead, ArrayFormAndKeptValues) {
    // The nine elements stand in for id, name, workflow, overrides, three flags, next_run_number
    // and created_at. All three flags are true, so this input does not tell their order apart.
    // 4294967295 is the largest u32, and created_at is signed and may be negative.
    auto setup = json::read_text<model::Setup>(
        R"(["s1","Batch","client_credentials",{"scope":""},true,true,true,4294967295,-5])");
    ASSERT_TRUE(setup) << setup.error().text();
    EXPECT_EQ(setup->workflow, WorkflowId::ClientCredentials);
    EXPECT_EQ(setup->overrides.scope, std::optional<std::string>(""));
    EXPECT_TRUE(setup->ignore_validation);
    // Flags in a hand-edited file are read as they are; the command layer replaces them.
    EXPECT_TRUE(setup->has_client_secret && setup->has_private_key);
    EXPECT_EQ(setup->next_run_number, 4294967295u);
    EXPECT_EQ(setup->created_at, -5);

    // Ten elements, with created_at left off the end, so it keeps 0. The [[]] is a list holding
    // one setup in array form with nothing in it, which must equal a default Setup and not vanish.
    // The flags differ, false and then true, so the second one is seen to be has_private_key.
    auto project = json::read_text<Project>(R"(["p1","P","oidc","",{},{"b":"2","a":"1"},{},false,true,[[]]])");
    ASSERT_TRUE(project) << project.error().text();
    EXPECT_EQ(project->discovered, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(project->has_private_key);
    EXPECT_EQ(project->setups, std::vector<model::Setup>{model::Setup{}});
    EXPECT_EQ(project->created_at, 0);
}

TEST(ProjectRead, RefusesBadValuesWithTheirPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Where an error is placed depends on the value: a map in the wrong place is reported at its
    // opening brace, column 11 for {"setups":{}}, but null at its last letter, column 14.
    // 9223372036854775808 is one more than the largest i64. A repeated key is refused even when
    // both values are equal, as with the two "id":"a". The last row has twelve elements for eleven
    // fields, so the twelfth is surplus.
    const Case cases[] = {
        {R"({"provider":"okta"})", "unknown variant `okta`, expected `oidc` at line 1 column 18"},
        {R"({"provider":"OIDC"})", "unknown variant `OIDC`, expected `oidc` at line 1 column 18"},
        {R"({"setups":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
        {R"({"setups":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {R"({"settings":null})", "invalid type: null, expected struct ClientSettings at line 1 column 16"},
        {R"({"config":"https://id"})",
         "invalid type: string \"https://id\", expected struct Endpoints at line 1 column 22"},
        {R"({"discovered":{"issuer":1}})", "invalid type: integer `1`, expected a string at line 1 column 25"},
        {R"({"discovered":[]})", "invalid type: sequence, expected a map at line 1 column 15"},
        {R"({"created_at":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 17"},
        {R"({"created_at":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
        {R"({"has_private_key":"false"})", "invalid type: string \"false\", expected a boolean at line 1 column 26"},
        {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
        {R"(["","","oidc","",{},{},{},false,false,[],0,null])", "trailing characters at line 1 column 44"},
    };
    // Comparing the whole message fixes both the wording and the position.
    for (const auto& c : cases) EXPECT_EQ(text_error<Project>(c.text), c.error) << c.text;
}

TEST(SetupRead, RefusesBadValuesWithTheirPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // In the object with two variants the reader wants a closing brace after the first null, which
    // ends in column 30, so it stops at the comma in column 31. 4294967296 is one above the u32
    // range. A null inside overrides is reported for the inner type, ParamChanges, and not for
    // ClientOverrides. The array row has ten elements for nine fields.
    const Case cases[] = {
        {R"({"workflow":"implicit"})",
         "unknown variant `implicit`, expected one of `authorization_code`, `jwt_bearer`, `client_credentials` at "
         "line 1 column 22"},
        // From text, an enumeration that is neither string nor object is a syntax error.
        {R"({"workflow":null})", "expected value at line 1 column 13"},
        {R"({"workflow":{"jwt_bearer":null,"client_credentials":null}})", "expected value at line 1 column 31"},
        {R"({"next_run_number":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {R"({"next_run_number":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {R"({"next_run_number":null})", "invalid type: null, expected u32 at line 1 column 23"},
        {R"({"overrides":null})", "invalid type: null, expected struct ClientOverrides at line 1 column 17"},
        {R"({"overrides":{"extra_token":null}})",
         "invalid type: null, expected struct ParamChanges at line 1 column 32"},
        {R"({"ignore_validation":0})", "invalid type: integer `0`, expected a boolean at line 1 column 22"},
        {R"(["","","jwt_bearer",{},false,false,false,0,0,0])", "trailing characters at line 1 column 46"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<model::Setup>(c.text), c.error) << c.text;

    // As a parsed value the same enumeration errors are worded by value, without position.
    auto two = json::read_value<model::Setup>(
        nlohmann::json::parse(R"({"workflow":{"jwt_bearer":null,"client_credentials":null}})"));
    // A successful read has no error to ask for, so the test ends here if the value was accepted.
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().text(), "invalid value: map, expected map with a single key");
    auto null = json::read_value<model::Setup>(nlohmann::json::parse(R"({"workflow":null})"));
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().text(), "invalid type: null, expected string or map");
}

TEST(ProjectListRead, IsAnArrayAndPlacesNestedErrors) {
    // A list has no object form, and null does not stand for an empty list.
    EXPECT_EQ(text_error<std::vector<Project>>("{}"), "invalid type: map, expected a sequence at line 1 column 1");
    EXPECT_EQ(text_error<std::vector<model::Setup>>("null"),
              "invalid type: null, expected a sequence at line 1 column 4");
    EXPECT_EQ(text_error<std::vector<Project>>(
                  "[\n  {\n    \"setups\": [\n      {\"next_run_number\": 4294967296}\n    ]\n  }\n]"),
              "invalid value: integer `4294967296`, expected u32 at line 4 column 36");
    EXPECT_EQ(text_error<std::vector<Project>>(
                  "[\n  {\n    \"setups\": [\n      {\"id\": \"a\", \"id\": \"b\"}\n    ]\n  }\n]"),
              "duplicate field `id` at line 4 column 22");
    // Blanks around and inside the brackets do not matter, and an empty list is a valid result.
    auto empty = json::read_text<std::vector<Project>>(" [ ] ");
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->empty());
}

TEST(ProjectWrite, DiscoveredInKeyOrderAndEmptySetups) {
    Project project;
    // Inserted with jwks_uri first; the output still begins with issuer because std::map walks its
    // keys in sorted order.
    project.discovered["jwks_uri"] = "https://id/jwks";
    project.discovered["issuer"] = "https://id";
    EXPECT_EQ(json::to_compact(project.discovered), R"({"issuer":"https://id","jwks_uri":"https://id/jwks"})");

    const std::string compact = json::to_compact(project);
    // Looks for the tail of the object, up to its closing brace, so setups and created_at must be
    // the last two keys and an empty list must be written as [].
    EXPECT_NE(compact.find(R"(,"setups":[],"created_at":0})"), std::string::npos) << compact;
    const std::string pretty = json::to_pretty(project);
    EXPECT_NE(pretty.find("\n  \"setups\": [],\n  \"created_at\": 0\n}"), std::string::npos) << pretty;
    // rfind with start 0 can match at the very beginning and nowhere else, so this asks whether
    // the text starts with these lines.
    EXPECT_EQ(pretty.rfind("{\n  \"id\": \"\",\n  \"name\": \"\",\n  \"provider\": \"oidc\",\n", 0), 0u) << pretty;
}

// A projects.json-like list holding every workflow, overrides with "" and
// null, shared parameters and parameter changes, written by hand in the
// file's own form.
TEST(ProjectFixture, PrettyListRoundTripsByteForByte) {
    const std::string pretty = fixture("two_projects.pretty.json");
    const std::string compact = fixture("two_projects.compact.json");

    auto projects = json::read_text<std::vector<Project>>(pretty);
    ASSERT_TRUE(projects) << projects.error().text();
    // Requires the writer to reproduce the indentation, key order and escapes of the fixture, and
    // no line break at the end.
    EXPECT_EQ(json::to_pretty(*projects), pretty);
    EXPECT_EQ(json::to_compact(*projects), compact);

    // Both forms must mean the same list. Reading the compact file from text and again from a
    // parsed nlohmann::json covers the two readers with the full data.
    auto from_compact = json::read_text<std::vector<Project>>(compact);
    ASSERT_TRUE(from_compact) << from_compact.error().text();
    EXPECT_EQ(*from_compact, *projects);
    auto from_value = json::read_value<std::vector<Project>>(nlohmann::json::parse(compact));
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, *projects);
}

// The round trip would also pass if two fields were swapped both in reading and in writing.
// Checking single values against the fixture rules that out for the fields named here.
TEST(ProjectFixture, ReadsWhatTheFileSays) {
    auto projects = json::read_text<std::vector<Project>>(fixture("two_projects.pretty.json"));
    ASSERT_TRUE(projects) << projects.error().text();
    // Fatal, because the references to the first and second project below need both entries. The
    // check for three setups does the same for indices 0 to 2.
    ASSERT_EQ(projects->size(), 2u);
    const Project& keycloak = (*projects)[0];
    ASSERT_EQ(keycloak.setups.size(), 3u);
    EXPECT_EQ(keycloak.settings.client_auth, ClientAuth::ClientSecretBasic);
    EXPECT_TRUE(keycloak.settings.pkce);
    EXPECT_EQ(keycloak.settings.assertion_header.size(), 36u);
    EXPECT_EQ(keycloak.settings.extra_authorize[1], (model::SharedParam{"pA2-acr00000", "acr_values", ""}));

    const auto& code = keycloak.setups[0];
    EXPECT_EQ(code.workflow, WorkflowId::AuthorizationCode);
    // This setup mixes both cases: client_id inherits, while scope and post_logout_redirect_uri
    // override with an empty string and pkce with false.
    EXPECT_EQ(code.overrides.client_id, std::nullopt);
    EXPECT_EQ(code.overrides.scope, std::optional<std::string>(""));
    EXPECT_EQ(code.overrides.post_logout_redirect_uri, std::optional<std::string>(""));
    EXPECT_EQ(code.overrides.pkce, std::optional<bool>(false));
    EXPECT_EQ(code.overrides.client_auth, std::optional<ClientAuth>(ClientAuth::None));
    // Disabled entries are kept as plain strings in file order.
    EXPECT_EQ(code.overrides.extra_authorize.disabled, (std::vector<std::string>{"pA1_prompt00", "gone-id"}));

    const auto& bearer = keycloak.setups[1];
    EXPECT_EQ(bearer.workflow, WorkflowId::JwtBearer);
    // Fatal, since the next check reads the second added parameter.
    ASSERT_EQ(bearer.overrides.extra_token.added.size(), 2u);
    EXPECT_EQ(bearer.overrides.extra_token.added[1].source, (model::Source{"code", 2}));
    EXPECT_EQ(keycloak.setups[2].workflow, WorkflowId::ClientCredentials);

    const Project& second = (*projects)[1];
    // The name holds an umlaut, a dash and a check mark, so the reader has to return the same
    // bytes that the compiler stores for this literal.
    EXPECT_EQ(second.name, "Prüfung – Auth0 ✓");
    EXPECT_EQ(second.settings, model::ClientSettings{});
    EXPECT_EQ(second.discovered.size(), 2u);
    EXPECT_TRUE(second.has_client_secret && second.has_private_key);
    EXPECT_EQ(second.setups[0].overrides, model::ClientOverrides{});
    EXPECT_EQ(second.setups[0].next_run_number, 4294967295u);
}

}  // namespace
