// The project and setup commands through the dispatcher, over a real store:
// what they answer, the errors they pass on, the secret flags set through
// seen, and what stays when a later step of a command fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_bench.hpp"
#include "state/session.hpp"
#include "store/store.hpp"

namespace {

using namespace testing_support;
using Json = nlohmann::json;
using error::AppResult;
using error::ErrorCode;
using error::Unit;

const char* const pem = "\n-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n\n";

class ProjectCommands : public testing::Test {
protected:
    Answer failure(std::string_view name, Json args) {
        auto answer = bench.call(name, std::move(args));
        if (!answer) return Answer{};
        EXPECT_FALSE(answer->ok) << name << ": " << answer->json;
        return *answer;
    }

    Json new_project(const std::string& name = "Acme") { return bench.ok("create_project", {{"name", name}}); }

    static Json holder(const char* kind, const Json& id) { return {{"kind", kind}, {"id", id}}; }

    template <class Check> bool in_session(Check check) {
        auto answer = bench.session([&](state::Session& session) -> AppResult<bool> { return check(session); });
        return answer && *answer;
    }
    bool holds_secret(const std::string& id) {
        return in_session([&](state::Session& s) { return s.holds_client_secret(id); });
    }
    bool holds_key(const std::string& id) {
        return in_session([&](state::Session& s) { return s.holds_private_key(id); });
    }

    std::vector<model::Project> stored() {
        auto projects =
            bench.store([](store::Store& store) -> AppResult<std::vector<model::Project>> { return store.projects(); });
        return projects ? *projects : std::vector<model::Project>{};
    }

    std::string projects_file() { return test_files::file_text(bench.root() / "projects.json"); }

    CommandBench bench;
};

TEST_F(ProjectCommands, ListProjectsOnAnEmptyStoreIsAnEmptyList) {
    EXPECT_EQ(*bench.call("list_projects"), Answer::result("[]"));
}

TEST_F(ProjectCommands, CreateProjectAnswersTheSavedProjectWithOneSetup) {
    Json project = new_project("  Acme  ");
    EXPECT_EQ(project["name"], "Acme");
    EXPECT_EQ(project["provider"], "oidc");
    ASSERT_EQ(project["setups"].size(), 1u);
    EXPECT_EQ(project["setups"][0]["workflow"], "authorization_code");
    EXPECT_EQ(project["has_client_secret"], false);
    EXPECT_NE(projects_file().find(project["id"].get<std::string>()), std::string::npos);

    EXPECT_EQ(new_project("Acme")["name"], "Acme (2)");
    EXPECT_EQ(new_project("")["name"], "New project");
    Json list = bench.ok("list_projects");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], project) << "in the store's order, as created";
}

TEST_F(ProjectCommands, RenameProjectTrimsAndRefusesABlankName) {
    Json project = new_project();
    Json renamed = bench.ok("rename_project", {{"id", project["id"]}, {"name", " Beta\u00a0"}});
    EXPECT_EQ(renamed["name"], "Beta");
    EXPECT_EQ(failure("rename_project", {{"id", project["id"]}, {"name", " \t"}}),
              app_error(ErrorCode::InvalidInput, "a project needs a name"));
    EXPECT_EQ(stored().at(0).name, "Beta");
}

// Every command that finds its record by id passes on the store's not-found
// error unchanged and changes nothing.
struct Unknown {
    const char* name;
    Json args;
    std::string message;
};

TEST_F(ProjectCommands, UnknownIdsAnswerNotFound) {
    Json project = new_project();
    std::string before = projects_file();
    const std::vector<Unknown> cases = {
        {"rename_project", {{"id", "nope"}, {"name", "x"}}, "no project with id nope"},
        {"delete_project", {{"id", "nope"}}, "no project with id nope"},
        {"update_project_config",
         {{"id", "nope"}, {"discoveryUrl", "x"}, {"config", Json::object()}},
         "no project with id nope"},
        {"update_project_settings", {{"id", "nope"}, {"settings", Json::object()}}, "no project with id nope"},
        {"export_project", {{"id", "nope"}}, "no project with id nope"},
        {"create_setup", {{"projectId", "nope"}, {"name", "x"}, {"workflow", "jwt_bearer"}}, "no project with id nope"},
        {"rename_setup", {{"setupId", "nope"}, {"name", "x"}}, "no setup with id nope"},
        {"duplicate_setup", {{"setupId", "nope"}}, "no setup with id nope"},
        {"delete_setup", {{"setupId", "nope"}}, "no setup with id nope"},
        {"update_setup_overrides", {{"setupId", "nope"}, {"overrides", Json::object()}}, "no setup with id nope"},
        {"set_ignore_validation", {{"setupId", "nope"}, {"ignore", true}}, "no setup with id nope"},
        {"set_client_secret", {{"holder", holder("project", "nope")}, {"secret", "s"}}, "no project with id nope"},
        {"set_client_secret", {{"holder", holder("setup", "nope")}, {"secret", "s"}}, "no setup with id nope"},
        {"set_private_key", {{"holder", holder("project", "nope")}, {"pem", pem}}, "no project with id nope"},
        {"set_private_key", {{"holder", holder("setup", "nope")}, {"pem", pem}}, "no setup with id nope"},
        // A project id is no setup id, nor the other way round.
        {"set_client_secret",
         {{"holder", holder("setup", project["id"])}, {"secret", "s"}},
         "no setup with id " + project["id"].get<std::string>()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.name, c.args), app_error(ErrorCode::NotFound, c.message)) << c.name << " " << c.args;
    }
    EXPECT_EQ(projects_file(), before);
    EXPECT_FALSE(holds_secret("nope") || holds_key("nope"));
    EXPECT_FALSE(holds_secret(project["id"]));
}

TEST_F(ProjectCommands, DeleteProjectAnswersNullAndForgetsTheSecretsOfItAndItsSetups) {
    Json project = new_project();
    std::string id = project["id"];
    std::string setup = project["setups"][0]["id"];
    Json other = new_project("Other");
    bench.ok("set_client_secret", {{"holder", holder("project", id)}, {"secret", "p"}});
    bench.ok("set_private_key", {{"holder", holder("setup", setup)}, {"pem", pem}});
    bench.ok("set_client_secret", {{"holder", holder("project", other["id"])}, {"secret", "o"}});

    EXPECT_EQ(*bench.call("delete_project", {{"id", id}}), Answer::result("null"));
    EXPECT_FALSE(holds_secret(id));
    EXPECT_FALSE(holds_key(setup));
    EXPECT_TRUE(holds_secret(other["id"])) << "only the deleted ids are forgotten";
    Json list = bench.ok("list_projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], other["id"]);
    EXPECT_EQ(list[0]["has_client_secret"], true);
    EXPECT_EQ(projects_file().find(id), std::string::npos);
    EXPECT_EQ(failure("set_client_secret", {{"holder", holder("project", id)}, {"secret", "again"}}),
              app_error(ErrorCode::NotFound, "no project with id " + id));
    EXPECT_FALSE(holds_secret(id));
}

TEST_F(ProjectCommands, UpdateProjectConfigTrimsTheAddressOnlyAndKeepsWhatDiscoveryFound) {
    Json project = new_project();
    std::string id = project["id"];
    ASSERT_TRUE(bench.app().with_store([&](store::Store& store) {
        return store.update_project(id, [](model::Project& p) { p.discovered = {{"issuer", "https://found"}}; });
    }));
    Json config = {{"issuer", " https://idp.example "}, {"token_endpoint", "https://idp.example/token\t"}};
    Json updated = bench.ok("update_project_config",
                            {{"id", id}, {"discoveryUrl", "\u3000 https://idp.example/ \n"}, {"config", config}});
    EXPECT_EQ(updated["discovery_url"], "https://idp.example/");
    EXPECT_EQ(updated["config"]["issuer"], " https://idp.example ");
    EXPECT_EQ(updated["config"]["token_endpoint"], "https://idp.example/token\t");
    EXPECT_EQ(updated["config"]["jwks_uri"], "");
    EXPECT_EQ(updated["discovered"], Json({{"issuer", "https://found"}}));
    EXPECT_EQ(stored().at(0).config.issuer, " https://idp.example ");
}

TEST_F(ProjectCommands, UpdateProjectSettingsGivesNewParametersIdsAndPrunesTheSetups) {
    Json project = new_project();
    std::string id = project["id"];
    Json settings = project["settings"];
    settings["client_id"] = "app";
    settings["extra_authorize"] = Json::array({{{"id", ""}, {"name", "prompt"}, {"value", "login"}}});
    Json updated = bench.ok("update_project_settings", {{"id", id}, {"settings", settings}});
    EXPECT_EQ(updated["settings"]["client_id"], "app");
    std::string param = updated["settings"]["extra_authorize"][0]["id"];
    EXPECT_FALSE(param.empty());

    Json overrides = updated["setups"][0]["overrides"];
    overrides["extra_authorize"]["disabled"] = {param};
    std::string setup = updated["setups"][0]["id"];
    bench.ok("update_setup_overrides", {{"setupId", setup}, {"overrides", overrides}});
    settings["extra_authorize"] = Json::array();
    Json cleared = bench.ok("update_project_settings", {{"id", id}, {"settings", settings}});
    EXPECT_EQ(cleared["setups"][0]["overrides"]["extra_authorize"]["disabled"], Json::array());
}

TEST_F(ProjectCommands, UpdateSetupOverridesDropsDisabledIdsTheProjectDoesNotHave) {
    Json project = new_project();
    Json settings = project["settings"];
    settings["extra_token"] = Json::array({{{"id", "kept"}, {"name", "resource"}, {"value", "api"}}});
    project = bench.ok("update_project_settings", {{"id", project["id"]}, {"settings", settings}});
    std::string setup = project["setups"][0]["id"];
    Json overrides = project["setups"][0]["overrides"];
    overrides["scope"] = "openid email";
    overrides["extra_token"]["disabled"] = {"gone", "kept"};
    overrides["extra_authorize"]["disabled"] = {"kept"};  // an id of the other list
    Json updated = bench.ok("update_setup_overrides", {{"setupId", setup}, {"overrides", overrides}});
    const Json& stored_overrides = updated["setups"][0]["overrides"];
    EXPECT_EQ(stored_overrides["scope"], "openid email");
    EXPECT_EQ(stored_overrides["extra_token"]["disabled"], Json::array({"kept"}));
    EXPECT_EQ(stored_overrides["extra_authorize"]["disabled"], Json::array());
    EXPECT_EQ(stored().at(0).setups.at(0).overrides.scope, "openid email");
}

TEST_F(ProjectCommands, SetupsAreCreatedRenamedDuplicatedAndFlagged) {
    Json project = new_project();
    std::string id = project["id"];
    Json created = bench.ok("create_setup", {{"projectId", id}, {"name", ""}, {"workflow", "client_credentials"}});
    ASSERT_EQ(created["setups"].size(), 2u);
    EXPECT_EQ(created["setups"][1]["workflow"], "client_credentials");
    EXPECT_EQ(created["setups"][1]["name"], "M2M (client credentials)");
    std::string setup = created["setups"][1]["id"];

    Json renamed = bench.ok("rename_setup", {{"setupId", setup}, {"name", "  Machine "}});
    EXPECT_EQ(renamed["setups"][1]["name"], "Machine");
    EXPECT_EQ(failure("rename_setup", {{"setupId", setup}, {"name", ""}}),
              app_error(ErrorCode::InvalidInput, "a setup needs a name"));

    bench.ok("set_client_secret", {{"holder", holder("setup", setup)}, {"secret", "s"}});
    Json duplicated = bench.ok("duplicate_setup", {{"setupId", setup}});
    ASSERT_EQ(duplicated["setups"].size(), 3u);
    const Json& copy = duplicated["setups"][2];
    EXPECT_NE(copy["id"], setup);
    EXPECT_EQ(copy["name"], "Machine (2)");
    EXPECT_EQ(duplicated["setups"][1]["has_client_secret"], true);
    EXPECT_EQ(copy["has_client_secret"], false) << "a copy holds no secret of its own";

    Json ignoring = bench.ok("set_ignore_validation", {{"setupId", setup}, {"ignore", true}});
    EXPECT_EQ(ignoring["setups"][1]["ignore_validation"], true);
    EXPECT_EQ(ignoring["setups"][0]["ignore_validation"], false);
    EXPECT_TRUE(stored().at(0).setups.at(1).ignore_validation);
    EXPECT_EQ(
        bench.ok("set_ignore_validation", {{"setupId", setup}, {"ignore", false}})["setups"][1]["ignore_validation"],
        false);
}

TEST_F(ProjectCommands, DeleteSetupForgetsOnlyItsSecretsAndKeepsTheLastSetup) {
    Json project = new_project();
    std::string id = project["id"];
    std::string first = project["setups"][0]["id"];
    Json two = bench.ok("create_setup", {{"projectId", id}, {"name", "B"}, {"workflow", "jwt_bearer"}});
    std::string second = two["setups"][1]["id"];
    bench.ok("set_client_secret", {{"holder", holder("project", id)}, {"secret", "p"}});
    bench.ok("set_client_secret", {{"holder", holder("setup", first)}, {"secret", "1"}});
    bench.ok("set_private_key", {{"holder", holder("setup", second)}, {"pem", pem}});

    Json after = bench.ok("delete_setup", {{"setupId", second}});
    ASSERT_EQ(after["setups"].size(), 1u);
    EXPECT_EQ(after["has_client_secret"], true);
    EXPECT_EQ(after["setups"][0]["has_client_secret"], true);
    EXPECT_FALSE(holds_key(second));
    EXPECT_TRUE(holds_secret(id) && holds_secret(first));

    EXPECT_EQ(failure("delete_setup", {{"setupId", first}}),
              app_error(ErrorCode::InvalidInput, "a project keeps at least one setup: delete the project instead"));
    EXPECT_TRUE(holds_secret(first)) << "a refused deletion forgets nothing";
    EXPECT_EQ(stored().at(0).setups.size(), 1u);
}

TEST_F(ProjectCommands, ClientSecretFlagsFollowTheSessionPerHolder) {
    Json project = new_project();
    std::string id = project["id"];
    std::string setup = project["setups"][0]["id"];

    Json marked = bench.ok("set_client_secret", {{"holder", holder("project", id)}, {"secret", "   "}});
    EXPECT_EQ(marked["has_client_secret"], true) << "blanks are a secret";
    EXPECT_EQ(marked["setups"][0]["has_client_secret"], false) << "a setup's flag counts only its own";
    EXPECT_EQ(marked["has_private_key"], false);

    Json own = bench.ok("set_client_secret", {{"holder", holder("setup", setup)}, {"secret", "mine"}});
    EXPECT_EQ(own["setups"][0]["has_client_secret"], true);
    auto applying = bench.app().with_session([&](state::Session& s) -> AppResult<std::string> {
        auto secret = s.client_secret(id, setup);
        return secret ? std::string(secret->view()) : std::string("none");
    });
    EXPECT_EQ(*applying, "mine");

    Json cleared = bench.ok("set_client_secret", {{"holder", holder("project", id)}, {"secret", ""}});
    EXPECT_EQ(cleared["has_client_secret"], false);
    EXPECT_EQ(cleared["setups"][0]["has_client_secret"], true);
    EXPECT_FALSE(holds_secret(id));
    // The store's record never carries the flags.
    EXPECT_FALSE(stored().at(0).setups.at(0).has_client_secret);
    EXPECT_EQ(projects_file().find("mine"), std::string::npos);
}

TEST_F(ProjectCommands, PrivateKeysAreHeldTrimmedAndATextWithoutAMarkerIsRefused) {
    Json project = new_project();
    std::string id = project["id"];
    Json marked = bench.ok("set_private_key", {{"holder", holder("project", id)}, {"pem", pem}});
    EXPECT_EQ(marked["has_private_key"], true);
    EXPECT_EQ(marked["has_client_secret"], false);
    auto held = bench.app().with_session(
        [&](state::Session& s) -> AppResult<std::string> { return std::string(s.private_key(id, "")->view()); });
    EXPECT_EQ(*held, std::string(pem).substr(1, std::string(pem).size() - 3));

    for (const char* text : {"-----begin private key-----", "MC4CAQAwBQYDK2VwBCIEI", "PRIVATE KEY ----"}) {
        EXPECT_EQ(failure("set_private_key", {{"holder", holder("project", id)}, {"pem", text}}),
                  app_error(ErrorCode::InvalidInput, state::not_a_private_key_text()))
            << text;
    }
    EXPECT_TRUE(holds_key(id)) << "a refused key leaves the previous one";
    EXPECT_EQ(bench.ok("set_private_key", {{"holder", holder("project", id)}, {"pem", " \n\t"}})["has_private_key"],
              false);
    EXPECT_FALSE(holds_key(id));
}

TEST_F(ProjectCommands, ExportAnswersTheTextAndImportMakesANewProjectOfIt) {
    Json project = new_project();
    bench.ok("set_client_secret", {{"holder", holder("project", project["id"])}, {"secret", "never-exported"}});
    Json text = bench.ok("export_project", {{"id", project["id"]}});
    ASSERT_TRUE(text.is_string());
    EXPECT_EQ(text.get<std::string>().find("never-exported"), std::string::npos);
    Json file = Json::parse(text.get<std::string>());
    EXPECT_EQ(file["quorvelle"], "project");
    EXPECT_EQ(file["version"], 2);

    Json imported = bench.ok("import_project", {{"text", text}});
    EXPECT_NE(imported["id"], project["id"]);
    EXPECT_NE(imported["setups"][0]["id"], project["setups"][0]["id"]);
    EXPECT_EQ(imported["name"], "Acme (2)");
    EXPECT_EQ(imported["has_client_secret"], false) << "secrets stay with the project they were set for";
    EXPECT_EQ(bench.ok("list_projects").size(), 2u);

    EXPECT_EQ(failure("import_project", {{"text", "{}"}}),
              app_error(ErrorCode::InvalidInput, "this file is not a Quorvelle project export"));
    // A text is refused over the limit as a text, not as a file.
    EXPECT_EQ(failure("import_project",
                      {{"text", text.get<std::string>() + std::string(1048577 - text.get<std::string>().size(), ' ')}}),
              app_error(ErrorCode::InvalidInput, "this export text is 1048577 bytes: an export is at most 1048576"));
    EXPECT_EQ(
        bench.ok("import_project", {{"text", text.get<std::string>() +
                                                 std::string(1048576 - text.get<std::string>().size(), ' ')}})["name"],
        "Acme (3)");
    EXPECT_EQ(bench.ok("list_projects").size(), 3u);
}

TEST_F(ProjectCommands, ABrokenStoreLockFailsEveryCommandBeforeItRuns) {
    Json project = new_project();
    bench.ok("set_client_secret", {{"holder", holder("project", project["id"])}, {"secret", "s"}});
    bench.break_store_lock();
    EXPECT_EQ(bench.call("list_projects")->json, lock_json);
    EXPECT_EQ(bench.call("create_project", {{"name", "x"}})->json, lock_json);
    EXPECT_EQ(bench.call("delete_project", {{"id", project["id"]}})->json, lock_json);
    EXPECT_TRUE(holds_secret(project["id"])) << "nothing is forgotten when the deletion did not run";
    EXPECT_EQ(bench.call("set_client_secret", {{"holder", holder("project", project["id"])}, {"secret", ""}})->json,
              lock_json);
    EXPECT_TRUE(holds_secret(project["id"])) << "the session is not touched without the lookup";
}

// A command of several steps is no transaction: what the store step did
// stands when the session step or seen fails afterwards.
TEST_F(ProjectCommands, ABrokenSessionLockLeavesTheStoreChangeMade) {
    Json project = new_project();
    std::string id = project["id"];
    Json two = bench.ok("create_setup", {{"projectId", id}, {"name", "B"}, {"workflow", "jwt_bearer"}});
    std::string second = two["setups"][1]["id"];
    new_project("Doomed");
    bench.break_session_lock();

    EXPECT_EQ(bench.call("rename_project", {{"id", id}, {"name", "Renamed"}})->json, lock_json);
    EXPECT_EQ(stored().at(0).name, "Renamed");
    EXPECT_EQ(bench.call("delete_setup", {{"setupId", second}})->json, lock_json);
    EXPECT_EQ(stored().at(0).setups.size(), 1u);
    EXPECT_EQ(bench.call("delete_project", {{"id", stored().at(1).id}})->json, lock_json);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(bench.call("list_projects")->json, lock_json);
    EXPECT_EQ(bench.call("set_client_secret", {{"holder", holder("project", id)}, {"secret", "s"}})->json, lock_json);
    // Reading the export needs no session.
    EXPECT_TRUE(bench.call("export_project", {{"id", id}})->ok);
}

TEST_F(ProjectCommands, AFailedSaveAnswersFailedAndTheChangeLivesInMemory) {
    Json project = new_project();
    // A non-empty directory in the way of projects.json: the rename over it fails.
    std::filesystem::remove(bench.root() / "projects.json");
    std::filesystem::create_directories(bench.root() / "projects.json" / "blocker");
    auto answer = failure("rename_project", {{"id", project["id"]}, {"name", "Unsaved"}});
    EXPECT_NE(answer.json.find(R"({"code":"failed","message":"could not rename )"), std::string::npos) << answer.json;
    EXPECT_EQ(bench.ok("list_projects")[0]["name"], "Unsaved");
}

}  // namespace
