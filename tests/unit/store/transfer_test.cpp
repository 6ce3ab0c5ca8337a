// Export and import of projects: the exact export text, an export imported
// again, the reading rules and limits, hostile texts that must change
// nothing, and addresses of other schemes that are not taken over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "steps/start.hpp"
#include "store/projects.hpp"
#include "store/store.hpp"
#include "store/transfer.hpp"
#include "store_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_store;
using error::ErrorCode;
using model::ClientAuth;
using model::WorkflowId;
using nlohmann::json;

// The expected texts are whole files compared byte for byte, so a change in spacing or key order
// of the export needs the fixture changed as well.
std::string fixture(const std::string& name) { return read_file(fs::path(QUORVELLE_FIXTURES) / name); }

// The ids the store makes have 12 characters and pass its own check for ids that may be used as
// file names. A value carried over from an export text, such as "old" or "x", fails the length.
bool is_id(const std::string& id) { return id.size() == 12 && store::files::checked_id(id); }

struct Fixture {
    // Declared before the store because the store's initialiser opens this directory.
    TempDir root;
    store::Store store = open_ok(root.path());
    std::string projects_file() const { return read_file(root / "projects.json"); }
};

// The smallest export that imports: a kind, a version and a name.
json minimal() { return {{"quorvelle", "project"}, {"version", 2}, {"project", {{"name", "Imported"}}}}; }

// Names run from p0 to p(count-1), so a list has no duplicates and a refusal can come from its
// length alone. The limit tests use 50, which is accepted, and 51, which is not.
json params(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back({{"name", "p" + std::to_string(i)}, {"value", "v"}});
    return list;
}

// A project that uses every part of the export: shared parameters, setups of
// each workflow with overrides, disabled ids and added parameters.
model::Project rich_project(store::Store& store) {
    auto project = *store.create_project("Acme");
    model::ClientSettings shared = project.settings;
    shared.client_id = "app";
    shared.redirect_uri = "http://127.0.0.1:8400/callback";
    shared.post_logout_redirect_uri = "http://127.0.0.1:8400/bye";
    shared.scope = "openid email";
    shared.client_auth = ClientAuth::ClientSecretBasic;
    shared.pkce = true;
    // The ids are left empty for the store to fill in. The first and third entries are equal in
    // name and value, so a parameter can't be found again by its content; an id or a position is
    // needed.
    shared.extra_authorize = {{"", "prompt", "login"}, {"", "display", "page"}, {"", "prompt", "login"}};
    shared.extra_token = {{"", "resource", "https://api.test"}};
    shared.assertion_claims = R"({"aud": "x"})";
    // The project is replaced by the returned one, since the ids of the parameters exist only
    // there. The two references below point into it and must not be taken earlier.
    project = *store.update_settings(project.id, shared);
    const auto& authorize = project.settings.extra_authorize;
    const auto& token = project.settings.extra_token;

    const std::string login = project.setups[0].id;
    const std::string disabled_second = authorize[1].id;
    const std::string disabled_token = token[0].id;
    must(store.rename_setup(login, "Login"));
    must(store.update_setup(login, [&](model::Setup& setup) {
        setup.overrides.scope = "";
        setup.overrides.pkce = false;
        // One id that exists and one that matches no shared parameter. The second must not reach
        // the export, where it would have no position.
        setup.overrides.extra_authorize.disabled = {disabled_second, "deleted-long-ago"};
        // The parameter gets a step it came from, a secret mark and a fill rule. None of these is
        // part of the export, so the import has to give back a plain parameter with name and
        // value.
        model::Param added = model::Param::from_step("acr_values", "gold", "code", 2);
        added.secret = true;
        added.fill = model::Fill::ClientSecret;
        setup.overrides.extra_authorize.added = {added};
    }));
    auto machines = *store.create_setup(project.id, "Machines", WorkflowId::ClientCredentials);
    // The new setup is appended, so it is at 1, behind the one the project was created with.
    must(store.update_setup(machines.setups[1].id, [&](model::Setup& setup) {
        setup.overrides.client_auth = ClientAuth::PrivateKeyJwt;
        setup.overrides.extra_token.disabled = {disabled_token};
        setup.overrides.assertion_header = "{}";
        setup.ignore_validation = true;
    }));
    must(store.create_setup(project.id, "", WorkflowId::JwtBearer));
    return *store.update_project(project.id, [](model::Project& p) {
        p.discovery_url = "https://idp.test";
        // The fields are set by position: issuer, authorization, token, userinfo, keys, logout.
        // The last one is plain http, which the import must accept as well as https.
        p.config = {"https://idp.test",          "https://idp.test/authorize", "https://idp.test/token",
                    "https://idp.test/userinfo", "https://idp.test/jwks",      "http://idp.test/logout"};
        p.discovered = {{"issuer", "https://idp.test"}, {"token_endpoint", "https://idp.test/token"}};
    });
}

TEST(StoreExport, AFreshProjectExportsItsInitialSettingsAndOneSetup) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string before = f.projects_file();
    auto text = f.store.export_project(project.id);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, fixture("store/fresh.quorvelle.json"));
    // An export reads and writes nothing to the data directory; the caller receives the text.
    EXPECT_EQ(f.projects_file(), before);

    auto none = f.store.export_project("nope");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no project with id nope");
}

TEST(StoreExport, WritesDisabledIdsAsPositionsAndLeavesOutThoseThatNoLongerExist) {
    Fixture f;
    auto project = rich_project(f.store);
    auto exported = json::parse(*f.store.export_project(project.id));
    const auto& setups = exported["project"]["setups"];
    // The disabled list holds the id of the second shared parameter and "deleted-long-ago". The
    // first becomes position 1, counted from 0, and the other is dropped, which leaves [1].
    EXPECT_EQ(setups[0]["overrides"]["extra_authorize"]["disabled"], json::array({1}));
    EXPECT_EQ(setups[0]["overrides"]["extra_authorize"]["added"],
              json::parse(R"([{"name":"acr_values","value":"gold"}])"));
    EXPECT_EQ(setups[1]["overrides"]["extra_token"]["disabled"], json::array({0}));
    EXPECT_EQ(exported["project"]["settings"]["extra_authorize"][1],
              json::parse(R"({"name":"display","value":"page"})"));
    const std::string text = *f.store.export_project(project.id);
    // The text must hold none of the keys that have a meaning in this data directory alone. "id"
    // is searched with its quotes so that other words containing these letters do not match.
    for (const char* absent : {"\"id\"", "next_run_number", "created_at", "has_client_secret", "has_private_key"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(StoreImport, AnExportImportedAgainIsTheSameProjectUnderNewIdsAndANumberedName) {
    Fixture f;
    auto original = rich_project(f.store);
    // The run raises the original's counter to 1, so the check below for 0 would catch a counter
    // or a run that came along with the import.
    ASSERT_TRUE(f.store.create_run(original.setups[0].id, steps::start_run));
    const std::string text = *f.store.export_project(original.id);

    auto imported = f.store.import_project(text);
    ASSERT_TRUE(imported) << imported.error().message;
    // The original is still in the store, so its name is taken and the import gets the next free
    // number.
    EXPECT_EQ(imported->name, "Acme (2)");
    EXPECT_TRUE(is_id(imported->id));
    EXPECT_NE(imported->id, original.id);
    EXPECT_GT(imported->created_at, 0);
    EXPECT_EQ(imported->discovery_url, original.discovery_url);
    EXPECT_EQ(imported->config, original.config);
    EXPECT_EQ(imported->discovered, original.discovered);
    ASSERT_EQ(imported->setups.size(), original.setups.size());
    for (std::size_t i = 0; i < imported->setups.size(); ++i) {
        const auto& setup = imported->setups[i];
        // Each setup needs its own new id. With the old one, runs and updates addressed by setup
        // id could reach either project.
        EXPECT_TRUE(is_id(setup.id));
        EXPECT_NE(setup.id, original.setups[i].id);
        EXPECT_EQ(setup.name, original.setups[i].name);
        EXPECT_EQ(setup.workflow, original.setups[i].workflow);
        EXPECT_EQ(setup.ignore_validation, original.setups[i].ignore_validation);
        EXPECT_EQ(setup.next_run_number, 0u);
        EXPECT_TRUE(f.store.list_runs(setup.id)->empty());
    }
    const auto& shared = imported->settings;
    for (const auto& param : shared.extra_authorize) EXPECT_TRUE(is_id(param.id));
    // The first entry stands for the list: the parameters are the same in content but have ids of
    // their own.
    EXPECT_NE(shared.extra_authorize[0].id, original.settings.extra_authorize[0].id);
    // Positions bind the disabled parameter to its new id.
    EXPECT_EQ(imported->setups[0].overrides.extra_authorize.disabled,
              std::vector<std::string>{shared.extra_authorize[1].id});
    EXPECT_EQ(imported->setups[1].overrides.extra_token.disabled, std::vector<std::string>{shared.extra_token[0].id});
    EXPECT_EQ(imported->setups[0].overrides.extra_authorize.added,
              std::vector<model::Param>{model::Param::make("acr_values", "gold")});
    // Overrides that are not lists need no translation and come through as they were.
    EXPECT_EQ(imported->setups[1].overrides.client_auth, ClientAuth::PrivateKeyJwt);

    // Everything the export carries is the same: exporting the import gives the text again.
    std::string again = *f.store.export_project(imported->id);
    // The name is the one expected difference. With its quotes, "Acme (2)" is 10 characters long,
    // which is the length replaced; a different name or number here needs a different length.
    again.replace(again.find("\"Acme (2)\""), 10, "\"Acme\"");
    EXPECT_EQ(again, text);
    // The import was also saved: a store opened from the disk has the same projects, ids included.
    EXPECT_EQ(open_ok(f.root.path()).projects(), f.store.projects());
}

TEST(StoreImport, FollowsTheReadingRulesOfTheExport) {
    struct Case {
        std::string what;
        json text;
        std::function<void(const model::Project&)> check;
    };
    // Writing through a JSON pointer creates members that are missing, so a case can add settings
    // or setups that the minimal export lacks. The text is rebuilt on every call and no case sees
    // another's change.
    auto with = [](const json::json_pointer& at, json value) {
        json text = minimal();
        text[at] = std::move(value);
        return text;
    };
    // Each text here must import. The long name counts characters and not bytes: 100 + 50 + 2 + 47
    // + 1 make 200, though the accented letter, the euro sign and the emoji take 2, 3 and 4 bytes.
    // The blanks at its ends are cut before counting.
    const std::vector<Case> cases{
        {"no setups get one", minimal(),
         [](const model::Project& p) {
             ASSERT_EQ(p.setups.size(), 1u);
             EXPECT_EQ(p.setups[0].name, "Authorization code");
             EXPECT_EQ(p.setups[0].workflow, WorkflowId::AuthorizationCode);
         }},
        {"names made unique among the setups, blank ones named by the workflow",
         with("/project/setups"_json_pointer,
              json::parse(R"([{"name": "Login"}, {"name": " Login "}, {"name": " ", "workflow": "jwt_bearer"}])")),
         [](const model::Project& p) {
             // " Login " is trimmed first and then collides with "Login", so it becomes "Login
             // (2)". The blank third name is replaced by the label of its workflow.
             EXPECT_EQ(store::projects::setup_names(p.setups),
                       (std::vector<std::string>{"Login", "Login (2)", "S2S (JWT bearer)"}));
         }},
        {"a null client authentication stays null under none",
         with("/project/setups"_json_pointer,
              json::parse(R"([{"workflow": "client_credentials", "overrides": {"client_auth": null}}])")),
         [](const model::Project& p) { EXPECT_EQ(p.setups[0].overrides.client_auth, std::nullopt); }},
        {"settings without pkce import with it off",
         with("/project/settings"_json_pointer, json::parse(R"({"scope": "openid"})")),
         [](const model::Project& p) {
             // The value for a missing key is false, so leaving pkce out turns it off.
             EXPECT_FALSE(p.settings.pkce);
             EXPECT_EQ(p.settings.scope, "openid");
         }},
        {"missing settings are empty settings", minimal(),
         [](const model::Project& p) { EXPECT_EQ(p.settings, model::ClientSettings{}); }},
        {"positions beyond the shared list are dropped",
         with("/project"_json_pointer,
              json::parse(R"({"name": "P", "settings": {"extra_authorize": [{"name": "a", "value": "1"},
                   {"name": "b", "value": "2"}, {"name": "c", "value": "3"}]},
                   "setups": [{"overrides": {"extra_authorize": {"disabled": [0, 7]}}}]})")),
         [](const model::Project& p) {
             // The shared list has three entries, so 0 becomes the id of the first and 7 points at
             // nothing. It is dropped without an error, which leaves one id.
             EXPECT_EQ(p.setups[0].overrides.extra_authorize.disabled,
                       std::vector<std::string>{p.settings.extra_authorize[0].id});
         }},
        {"unknown keys are skipped in every record",
         json::parse(R"({"quorvelle": "project", "extra": {"deep": [[[1]]]}, "version": 2,
              "project": {"name": "P", "id": "old", "settings": {"colour": 1, "extra_token": [{"name": "n", "value": "v", "id": "x"}]},
              "setups": [{"next_run_number": 9, "overrides": {"extra_token": {"disabled": [], "note": null}}}]}})"),
         [](const model::Project& p) {
             // The text offers a project id, a counter of 9 and a parameter id. They are skipped
             // like any unknown key, so an import can't choose ids or take over a counter.
             EXPECT_NE(p.id, "old");
             EXPECT_EQ(p.setups[0].next_run_number, 0u);
             EXPECT_NE(p.settings.extra_token[0].id, "x");
         }},
        {"records in their array form, a short one keeping defaults",
         json::parse(R"(["project", 2, ["Arrays", "oidc", "https://idp.test", ["https://idp.test"], {},
              ["app", "", "", "openid", "client_secret_post", true]]])"),
         [](const model::Project& p) {
             // A record may also be written as an array with its fields in order. The config array
             // has one element, so the issuer is set and the token endpoint keeps its empty
             // default.
             EXPECT_EQ(p.name, "Arrays");
             EXPECT_EQ(p.config.issuer, "https://idp.test");
             EXPECT_EQ(p.config.token_endpoint, "");
             EXPECT_EQ(p.settings.client_auth, ClientAuth::ClientSecretPost);
             EXPECT_TRUE(p.settings.pkce);
         }},
        {"a name of 200 characters, blanks around it not counted",
         with("/project/name"_json_pointer, "  " + std::string(100, 'a') + std::string(50, 'e') + "\u00e9\u20ac" +
                                                std::string(47, 'z') + "\U0001F600 "),
         [](const model::Project& p) { EXPECT_EQ(p.name.substr(0, 3), "aaa"); }},
        {"100 setups and 50 parameters in each list",
         with("/project"_json_pointer,
              json{{"name", "Big"},
                   {"settings", {{"extra_authorize", params(50)}, {"extra_token", params(50)}}},
                   {"setups",
                    json(std::vector<json>(100, json{{"overrides", {{"extra_token", {{"added", params(50)}}}}}}))}}),
         [](const model::Project& p) {
             // Both limits are met exactly. The setups have no names, so all take the label of the
             // default workflow and are numbered: the first has none, the last gets (100).
             EXPECT_EQ(p.setups.size(), 100u);
             EXPECT_EQ(p.setups[99].name, "Authorization code (100)");
             EXPECT_EQ(p.setups[99].overrides.extra_token.added.size(), 50u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new data root for each case, so that the name of one import is not numbered because of
        // another.
        Fixture f;
        auto imported = f.store.import_project(c.text.dump());
        ASSERT_TRUE(imported) << imported.error().message;
        c.check(*imported);
        EXPECT_EQ(f.store.projects().back(), *imported);
        // Reading the store again from disk shows that what was imported is also what was saved.
        EXPECT_EQ(open_ok(f.root.path()).projects().back(), *imported);
    }
}

TEST(StoreImport, NamesTheImportUniquelyAmongAllProjects) {
    Fixture f;
    must(f.store.create_project("Imported"));
    must(f.store.create_project("Imported (2)"));
    // Two numbers are taken, the bare name and (2), so the search goes on to (3).
    EXPECT_EQ(f.store.import_project(minimal().dump())->name, "Imported (3)");
}

TEST(StoreImport, RefusesBadAndHostileTextsWithTheirMessageAndChangesNothing) {
    const std::string not_export = "this file is not a Quorvelle project export";
    auto with = [](const json::json_pointer& at, json value) {
        json text = minimal();
        text[at] = std::move(value);
        return text.dump();
    };
    // Balanced brackets, so the text is valid JSON and depth is the one thing that can be wrong
    // with it.
    auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto deep_objects = [](std::size_t levels) {
        std::string text;
        // Each level opens an object with one key; the 1 closes the chain as the innermost value,
        // followed by as many closing braces.
        for (std::size_t i = 0; i < levels; ++i) text += "{\"x\":";
        return text + "1" + std::string(levels, '}');
    };
    // Spaces after the value are allowed in JSON, so the text stays a valid export of exactly the
    // size asked for. The size must not be below that of the minimal text, or the unsigned
    // subtraction would wrap.
    auto at_size = [](std::size_t size) {
        std::string text = minimal().dump();
        return text + std::string(size - text.size(), ' ');
    };
    struct Case {
        std::string what;
        std::string text;
        std::string message;
    };
    // Texts that are not JSON or have a wrong shape share one message; a wrong version, a blank
    // name and each limit have their own. 4294967298 is 2^32 + 2, which would become the accepted
    // version 2 if it were cut to 32 bits. The too long project name is 200 letters plus one
    // accented letter, 201 characters.
    const std::vector<Case> cases{
        {"too large", at_size(1048577), "this export text is 1048577 bytes: an export is at most 1048576"},
        {"empty", "", not_export},
        {"not JSON", "quorvelle project", not_export},
        {"not UTF-8", "{\"quorvelle\": \"project\", \"version\": 2, \"project\": {\"name\": \"\xff\"}}", not_export},
        {"nested past the reader's depth", deep_objects(100000), not_export},
        {"an array where the export is due", deep(100000), not_export},
        {"nested past the depth in a skipped key",
         R"({"quorvelle": "project", "version": 2, "skipped": )" + deep(200) + R"(, "project": {"name": "P"}})",
         not_export},
        {"text after the value", minimal().dump() + " {}", not_export},
        {"a comment after the value", minimal().dump() + " // exported", not_export},
        {"duplicate key at the top",
         R"({"quorvelle": "project", "version": 2, "version": 2, "project": {"name": "P"}})", not_export},
        {"duplicate key in the project",
         R"({"quorvelle": "project", "version": 2, "project": {"name": "P", "name": "Q"}})", not_export},
        {"duplicate key in a setup",
         R"({"quorvelle": "project", "version": 2, "project": {"name": "P", "setups": [{"workflow": "jwt_bearer", "workflow": "jwt_bearer"}]}})",
         not_export},
        {"version as a string", with("/version"_json_pointer, "2"), not_export},
        {"negative version", with("/version"_json_pointer, -2), not_export},
        {"fractional version", with("/version"_json_pointer, 2.5), not_export},
        {"version out of range", with("/version"_json_pointer, 4294967298ull), not_export},
        {"null name", with("/project/name"_json_pointer, nullptr), not_export},
        {"unknown provider", with("/project/provider"_json_pointer, "saml"), not_export},
        {"unknown workflow", with("/project/setups"_json_pointer, json::parse(R"([{"workflow": "implicit"}])")),
         not_export},
        {"setups as an object", with("/project/setups"_json_pointer, json::object()), not_export},
        {"negative position",
         with("/project/setups"_json_pointer, json::parse(R"([{"overrides": {"extra_token": {"disabled": [-1]}}}])")),
         not_export},
        {"fractional position",
         with("/project/setups"_json_pointer, json::parse(R"([{"overrides": {"extra_token": {"disabled": [0.5]}}}])")),
         not_export},
        {"null change list",
         with("/project/setups"_json_pointer, json::parse(R"([{"overrides": {"extra_token": null}}])")), not_export},
        {"pkce as text", with("/project/settings"_json_pointer, json::parse(R"({"pkce": "yes"})")), not_export},
        {"a record array longer than the record",
         with("/project/config"_json_pointer, json::array({"", "", "", "", "", "", ""})), not_export},
        {"another kind", with("/quorvelle"_json_pointer, "Project"), not_export},
        {"no kind", R"({"version": 2, "project": {"name": "P"}})", not_export},
        {"another version", with("/version"_json_pointer, 3),
         "this export is version 3: this Quorvelle reads version 2"},
        {"no version", R"({"quorvelle": "project", "project": {"name": "P"}})",
         "this export is version 0: this Quorvelle reads version 2"},
        {"a project name too long", with("/project/name"_json_pointer, std::string(200, 'a') + "\u00e9"),
         "a name in this export is longer than 200 characters"},
        {"a setup name too long",
         with("/project/setups"_json_pointer, json::array({json{{"name", std::string(201, 'b')}}})),
         "a name in this export is longer than 200 characters"},
        {"a blank name", with("/project/name"_json_pointer, " \t\u00a0"), "a project needs a name"},
        {"no project", R"({"quorvelle": "project", "version": 2})", "a project needs a name"},
        {"101 setups", with("/project/setups"_json_pointer, json(std::vector<json>(101, json::object()))),
         "this export has 101 setups: at most 100 are read"},
        {"51 shared authorization parameters",
         with("/project/settings"_json_pointer, json{{"extra_authorize", params(51)}}),
         "this export has 51 extra parameters in one list: at most 50 are read"},
        {"51 shared token parameters", with("/project/settings"_json_pointer, json{{"extra_token", params(51)}}),
         "this export has 51 extra parameters in one list: at most 50 are read"},
        {"51 added parameters in a setup",
         with("/project/setups"_json_pointer,
              json::array({json::object(), json{{"overrides", {{"extra_authorize", {{"added", params(51)}}}}}}})),
         "this export has 51 extra parameters in one list: at most 50 are read"},
    };
    // One store serves all the cases. It already has a project, so a refused import that touched
    // the file or the list would be seen at once and again in each later case.
    Fixture f;
    must(f.store.create_project("Existing"));
    const std::string before = f.projects_file();
    const auto projects = f.store.projects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto imported = f.store.import_project(c.text);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().code, ErrorCode::InvalidInput);
        EXPECT_EQ(imported.error().message, c.message);
        // File and memory are compared apart, since an import could add the project in memory and
        // be refused before it was saved, or the reverse.
        EXPECT_EQ(f.projects_file(), before);
        EXPECT_EQ(f.store.projects(), projects);
    }
    // The limit itself is read.
    EXPECT_EQ(message_of(f.store.import_project(at_size(1048576))), "ok");
    // 120 nested arrays under an unknown key are read and skipped, while 200 in the same place are
    // refused above. Skipping a key does not exempt its value from the depth limit.
    EXPECT_EQ(message_of(f.store.import_project(R"({"quorvelle": "project", "version": 2, "skipped": )" + deep(120) +
                                                R"(, "project": {"name": "P"}})")),
              "ok");
}

TEST(StoreImport, TakesOverOnlyHttpAndHttpsAddresses) {
    Fixture f;
    json text = minimal();
    // The address is cleared and the import goes on; a scheme other than http or https is not a
    // reason to refuse the whole project.
    text["project"]["discovery_url"] = "file:///etc/openid-configuration";
    text["project"]["config"] = {{"issuer", "https://idp.test"},
                                 {"authorization_endpoint", "javascript:alert(document.cookie)"},
                                 {"token_endpoint", "http://127.0.0.1:8080/token"},
                                 {"userinfo_endpoint", "idp.test/userinfo"},
                                 {"jwks_uri", "data:application/json,{}"},
                                 {"end_session_endpoint", " HTTPS://idp.test/logout "}};
    // An empty value is kept here, while the entries with other schemes must go, so the two have
    // to be told apart.
    text["project"]["discovered"] = {{"issuer", "https://idp.test"},
                                     {"authorization_endpoint", "javascript:alert(1)"},
                                     {"jwks_uri", "ftp://idp.test/keys"},
                                     {"token_endpoint", ""}};
    auto imported = f.store.import_project(text.dump());
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->discovery_url, "");
    // Three endpoints end up empty: the script, the data address and the one without a scheme. The
    // logout address passes in spite of its capitals and blanks, and is kept exactly as written,
    // not tidied.
    EXPECT_EQ(imported->config, (model::Endpoints{"https://idp.test", "", "http://127.0.0.1:8080/token", "", "",
                                                  " HTTPS://idp.test/logout "}));
    // In this map a refused address loses its entry altogether, where a fixed field would become
    // empty. Four entries go in, two remain, one of them the empty token endpoint.
    EXPECT_EQ(imported->discovered,
              (std::map<std::string, std::string>{{"issuer", "https://idp.test"}, {"token_endpoint", ""}}));
    EXPECT_EQ(store::transfer::web_address("https://idp.test/.well-known/openid-configuration"),
              "https://idp.test/.well-known/openid-configuration");
    // A refused address comes back as empty text, not as an error, which is what lets the import
    // carry on.
    EXPECT_EQ(store::transfer::web_address("chrome://settings"), "");
}

TEST(StoreImport, NamesWithControlCharactersOrSlashesAreOnlyText) {
    Fixture f;
    // Path parts, a newline, a bell and the Unicode character that reverses the reading direction,
    // all in one name. The name must be kept unchanged and must play no part in any path.
    const std::string hostile = "../../etc/\npasswd\x07\u202e";
    json text = minimal();
    text["project"]["name"] = hostile;
    text["project"]["setups"] = json::array({json{{"name", "/tmp/x\r\n.json"}}});
    auto imported = f.store.import_project(text.dump());
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->name, hostile);
    EXPECT_EQ(imported->setups[0].name, "/tmp/x\r\n.json");
    // The run makes the store create a directory and a file for this project, the point where a
    // name could get into a path.
    ASSERT_TRUE(f.store.create_run(imported->setups[0].id, steps::start_run));
    // The full tree is compared: the directory is named by the project id and the file by the run
    // id, which is the single key in the index. A file outside these places but under the root
    // would appear as an extra entry.
    EXPECT_EQ(tree(f.root.path()),
              (std::vector<std::string>{"projects.json", "runs/", "runs/" + imported->id + "/",
                                        "runs/" + imported->id + "/" + f.store.index().begin()->first + ".json"}));
    EXPECT_EQ(open_ok(f.root.path()).project(imported->id)->name, hostile);
}

TEST(StoreImport, AFailedSaveKeepsTheImportedProjectInMemory) {
    Fixture f;
    must(f.store.create_project("Existing"));
    const std::string before = f.projects_file();
    {
        // Even the small imported project makes projects.json larger than 100 bytes, so the import
        // itself goes through and the save at the end of it fails.
        FileSizeLimit limit(100);
        auto imported = f.store.import_project(minimal().dump());
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().code, ErrorCode::Failed);
        EXPECT_EQ(imported.error().message, too_large(f.root / "projects.json"));
    }
    EXPECT_EQ(f.projects_file(), before);
    // The caller gets an error but the project is there, second in the list. Importing the same
    // text again would therefore add another one; the way to finish is to save.
    ASSERT_EQ(f.store.projects().size(), 2u);
    EXPECT_EQ(f.store.projects()[1].name, "Imported");
    // The limit is gone, so a plain save writes what memory has been holding, and a reopened store
    // agrees with it.
    ASSERT_EQ(message_of(f.store.save()), "ok");
    EXPECT_EQ(open_ok(f.root.path()).projects(), f.store.projects());
}

TEST(StoreTransfer, BuildingBlocksBoundNamesAndListsAndMapPositions) {
    using namespace store::transfer;
    // The blanks are cut from what is returned, not only for the count.
    EXPECT_EQ(*bounded("  Acme\t"), "Acme");
    EXPECT_EQ(bounded(std::string(201, 'x')).error().message, "a name in this export is longer than 200 characters");
    EXPECT_EQ(bounded_params(std::vector<ExportedParam>(51)).error().message,
              "this export has 51 extra parameters in one list: at most 50 are read");
    // "a" occurs twice as an id and "n" twice as a name, so neither is unique in this list. An id
    // is looked up from the front, and the first match gives the position.
    const std::vector<model::SharedParam> shared{{"a", "n", "1"}, {"b", "n", "2"}, {"a", "dup", "3"}};
    model::ParamChanges changes;
    changes.disabled = {"b", "a", "gone"};
    changes.added = {model::Param::from_step("x", "y", "code", 3)};
    auto out = changes_out(changes, shared);
    // "b" is at 1, "a" is first found at 0, and "gone" has no position. The result keeps the order
    // of the disabled list, so it is 1, 0 and not sorted.
    EXPECT_EQ(out.disabled, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(out.added, (std::vector<ExportedParam>{{"x", "y"}}));
    // The way back reads the same shared list: position 1 gives "b" and 0 gives "a". The added
    // parameter returns without the step it came from, since the exported form had its name and
    // value alone.
    auto in = changes_in(out, shared);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->disabled, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(in->added, std::vector<model::Param>{model::Param::make("x", "y")});
    EXPECT_EQ(shared_out(shared), (std::vector<ExportedParam>{{"n", "1"}, {"n", "2"}, {"dup", "3"}}));
    // The ids are not in the exported form, so new ones are made. The first and third entries
    // shared the id "a" before and must differ now.
    auto fresh = shared_in(shared_out(shared));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(is_id((*fresh)[0].id));
    EXPECT_NE((*fresh)[0].id, (*fresh)[2].id);
}

}  // namespace
