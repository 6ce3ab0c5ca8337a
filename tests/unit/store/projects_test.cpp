// Projects and setups: names made unique or refused, setups built for their
// workflow, duplicates, deletion with their runs, shared settings with new
// ids, and a failed save that keeps every change in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "settings/settings.hpp"
#include "steps/start.hpp"
#include "store/projects.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "text/utf8.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_store;
using error::ErrorCode;
using model::ClientAuth;
using model::WorkflowId;

std::vector<std::string> names_of(const std::vector<model::Setup>& setups) {
    return store::projects::setup_names(setups);
}

// A generated id has exactly 12 bytes and also passes checked_id. Hand-written ids such as "keep"
// or "nope" fail on length alone, so a true result means the store replaced or made the id itself.
bool is_id(const std::string& id) { return id.size() == 12 && store::files::checked_id(id); }

// Members are initialised in declaration order, and the initialiser of store reads root.path(), so
// root has to stay first. Destruction runs in reverse, which ends the store before its directory
// object.
struct Fixture {
    TempDir root;
    store::Store store = open_ok(root.path());
    // Opens a second store on the same directory while the first is still alive. Comparing the
    // projects of both shows that what is in memory has also reached the disk.
    store::Store reopened() const { return open_ok(root.path()); }
    // Returns the file as text, so comparing it before and after a refused call shows that the
    // call changed nothing stored.
    std::string projects_file() const { return read_file(root / "projects.json"); }
};

TEST(StoreUniqueName, NumbersATakenNameWithTheFirstFreeNumber) {
    using store::projects::unique_name;
    // The scope holds near misses on purpose: "B (2)" without a plain "B", "acme" in lower case,
    // and " C" with a leading space.
    const std::vector<std::string> scope{"A", "A (2)", "B (2)", "acme", " C", "New project"};
    EXPECT_EQ(unique_name("Fresh", scope), "Fresh");
    // Numbering starts at 2 and skips taken numbers: "A" and "A (2)" are both in the scope, so the
    // result is "A (3)".
    EXPECT_EQ(unique_name("A", scope), "A (3)");
    EXPECT_EQ(unique_name("B", scope), "B");
    // Names are compared exactly: neither a difference in case here nor the leading space of " C"
    // below counts as a clash.
    EXPECT_EQ(unique_name("Acme", scope), "Acme");
    EXPECT_EQ(unique_name("C", scope), "C");
    EXPECT_EQ(unique_name("New project", scope), "New project (2)");
    // An existing number is not parsed or raised. "A (2)" is taken as a whole name and gets its
    // own suffix, giving "A (2) (2)" and not "A (3)".
    EXPECT_EQ(unique_name("A (2)", scope), "A (2) (2)");
    // An empty name is numbered like any other, which leaves just the suffix with its leading
    // space. Replacing blank names is left to the callers.
    EXPECT_EQ(unique_name("", {""}), " (2)");
}

// The shared settings decide whether a new setup needs its own client authentication. With default
// settings a ClientCredentials setup gets the override ClientSecretPost; with ClientSecretBasic
// shared, the override stays unset.
TEST(StoreNewSetup, NamesItAfterTheWorkflowAndFallsBackToAnAllowedClientAuthentication) {
    model::ClientSettings none;
    model::ClientSettings basic;
    basic.client_auth = ClientAuth::ClientSecretBasic;
    struct Case {
        std::string name;
        WorkflowId workflow;
        // Points at one of the two locals above, which outlive the table.
        const model::ClientSettings* shared;
        std::string expected_name;
        // nullopt expects the override to stay unset.
        std::optional<ClientAuth> client_auth;
    };
    // A no-break space counts as blank, so the second row falls back to the name of its workflow.
    // In the last row the given name wins and is trimmed to "Machines".
    const std::vector<Case> cases{
        {"", WorkflowId::AuthorizationCode, &none, "Authorization code", std::nullopt},
        {" \t\u00a0", WorkflowId::JwtBearer, &none, "S2S (JWT bearer)", std::nullopt},
        {"", WorkflowId::ClientCredentials, &none, "M2M (client credentials)", ClientAuth::ClientSecretPost},
        {"  Machines ", WorkflowId::ClientCredentials, &basic, "Machines", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_name);
        model::Setup setup = workflows::new_setup(c.name, c.workflow, *c.shared);
        EXPECT_EQ(setup.name, c.expected_name);
        EXPECT_TRUE(is_id(setup.id));
        EXPECT_EQ(setup.workflow, c.workflow);
        model::ClientOverrides expected;
        expected.client_auth = c.client_auth;
        // Comparing the whole object also catches any override other than client_auth that was set
        // by accident.
        EXPECT_EQ(setup.overrides, expected);
        EXPECT_FALSE(setup.ignore_validation || setup.has_client_secret || setup.has_private_key);
        EXPECT_EQ(setup.next_run_number, 0u);
        EXPECT_GT(setup.created_at, 0);
    }
}

// A blank name is replaced by "New project" first and made unique afterwards, so three identical
// calls give "New project", "New project (2)" and "New project (3)".
TEST(StoreCreateProject, BlankNamesBecomeNewProjectNumberedAndEachGetsOneSetup) {
    Fixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto project = f.store.create_project("  ");
        ASSERT_TRUE(project) << project.error().message;
        names.push_back(project->name);
        EXPECT_TRUE(is_id(project->id));
        EXPECT_EQ(project->provider, model::Provider::Oidc);
        EXPECT_EQ(project->settings, settings::initial());
        EXPECT_EQ(project->config, model::Endpoints{});
        EXPECT_TRUE(project->discovery_url.empty() && project->discovered.empty());
        EXPECT_FALSE(project->has_client_secret || project->has_private_key);
        EXPECT_GT(project->created_at, 0);
        ASSERT_EQ(project->setups.size(), 1u);
        EXPECT_EQ(project->setups[0].name, "Authorization code");
        EXPECT_EQ(project->setups[0].overrides, model::ClientOverrides{});
    }
    EXPECT_EQ(names, (std::vector<std::string>{"New project", "New project (2)", "New project (3)"}));
    // Each creation has to be saved by the call itself, since nothing here asks for a save.
    EXPECT_EQ(f.reopened().projects(), f.store.projects());
}

// Trimming leaves "acme" and "Acme", which differ in case and so do not clash. The third call is
// the first to meet an equal name and gets "Acme (2)"; the fourth gets "Acme (3)".
TEST(StoreCreateProject, TrimsAndNumbersNamesExactlyAndAppendsInOrder) {
    Fixture f;
    EXPECT_EQ(f.store.create_project(" acme ")->name, "acme");
    EXPECT_EQ(f.store.create_project("\tAcme\n")->name, "Acme");
    EXPECT_EQ(f.store.create_project("Acme")->name, "Acme (2)");
    EXPECT_EQ(f.store.create_project("Acme")->name, "Acme (3)");
    std::vector<std::string> names = store::projects::project_names(f.store.projects());
    EXPECT_EQ(names, (std::vector<std::string>{"acme", "Acme", "Acme (2)", "Acme (3)"}));
}

// The names that count as taken are those of the setups in the same project. A blank name first
// becomes the workflow's name, so the second blank request clashes with the first and is numbered.
TEST(StoreCreateSetup, BuildsTheSetupWithAUniqueNameInItsProjectOnly) {
    Fixture f;
    auto acme = *f.store.create_project("Acme");
    auto other = *f.store.create_project("Other");
    auto first = f.store.create_setup(acme.id, "", WorkflowId::ClientCredentials);
    ASSERT_TRUE(first) << first.error().message;
    auto second = *f.store.create_setup(acme.id, " ", WorkflowId::ClientCredentials);
    EXPECT_EQ(names_of(second.setups), (std::vector<std::string>{"Authorization code", "M2M (client credentials)",
                                                                 "M2M (client credentials) (2)"}));
    EXPECT_EQ(second.setups[1].overrides.client_auth, ClientAuth::ClientSecretPost);
    // The same name in another project is no clash.
    EXPECT_EQ(f.store.create_setup(other.id, "M2M (client credentials)", WorkflowId::ClientCredentials)->setups[1].name,
              "M2M (client credentials)");

    // Starts from the project's current settings, so that the update changes client_auth and
    // nothing else.
    model::ClientSettings basic = acme.settings;
    basic.client_auth = ClientAuth::ClientSecretBasic;
    ASSERT_TRUE(f.store.update_settings(acme.id, basic));
    // Created after the settings update, so it sees ClientSecretBasic as the shared method and
    // needs no override, unlike the two setups made before it.
    auto third = *f.store.create_setup(acme.id, "Basic", WorkflowId::ClientCredentials);
    EXPECT_EQ(third.setups.back().overrides.client_auth, std::nullopt);

    auto none = f.store.create_setup("nope", "x", WorkflowId::JwtBearer);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no project with id nope");
}

// Renaming trims but does not make names unique: two projects may both be called "A", and two
// setups of one project "Login". Code that looks up a record must therefore go by id and not by
// name.
TEST(StoreRename, TrimsNeverNumbersAndRefusesBlankNamesBeforeLookingUp) {
    Fixture f;
    auto a = *f.store.create_project("A");
    auto b = *f.store.create_project("B");
    auto renamed = f.store.rename_project(b.id, "  A ");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "A");
    EXPECT_EQ(f.store.project(a.id)->name, "A");

    auto setup_id = a.setups[0].id;
    ASSERT_TRUE(f.store.create_setup(a.id, "Login", WorkflowId::AuthorizationCode));
    auto project = f.store.rename_setup(setup_id, " Login\t");
    ASSERT_TRUE(project);
    EXPECT_EQ(names_of(project->setups), (std::vector<std::string>{"Login", "Login"}));
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    // The results are computed while the table is built, not in the loop, so all six calls have
    // already run when the first check is made.
    struct Case {
        error::AppResult<model::Project> result;
        ErrorCode code;
        std::string message;
    };
    // Has to be read before the table below, because building the table makes the calls.
    const std::string before = f.projects_file();
    // The rows with both an unknown id and a blank name expect InvalidInput, which fixes the
    // order: the name is checked before the id is looked up. The ideographic space in the first
    // row counts as blank too.
    const std::vector<Case> cases{
        {f.store.rename_project(a.id, " \u3000 "), ErrorCode::InvalidInput, "a project needs a name"},
        {f.store.rename_project("nope", ""), ErrorCode::InvalidInput, "a project needs a name"},
        {f.store.rename_project("nope", "Name"), ErrorCode::NotFound, "no project with id nope"},
        {f.store.rename_setup(setup_id, "\n"), ErrorCode::InvalidInput, "a setup needs a name"},
        {f.store.rename_setup("nope", " "), ErrorCode::InvalidInput, "a setup needs a name"},
        {f.store.rename_setup("nope", "Name"), ErrorCode::NotFound, "no setup with id nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().code, c.code);
        EXPECT_EQ(c.result.error().message, c.message);
    }
    EXPECT_EQ(f.projects_file(), before);
}

// A name of `count` characters, some of them outside ASCII.
std::string name_of_length(std::size_t count) {
    std::string name;
    // Positions 0, 3, 6 and so on get the accented letter, which takes two bytes in UTF-8. For a
    // count of 200 that is 67 accented and 133 plain letters, 267 bytes in all, so a limit counted
    // in bytes would refuse a name that is allowed.
    for (std::size_t i = 0; i < count; ++i) name += i % 3 == 0 ? "\u00e9" : "n";
    return name;
}

// The limit of 200 characters applies to creating and renaming, for projects and setups alike.
// Names that are given too long are refused, whereas names that grow too long through numbering
// are shortened.
TEST(StoreNames, OneLimitForEveryNameSetAndTheNameStaysWithinItWhenNumbered) {
    Fixture f;
    const std::string longest = name_of_length(200);
    const std::string longer = name_of_length(201);
    // With its two spaces the input has 202 characters, so it is accepted only if trimming comes
    // before the length check.
    auto a = *f.store.create_project(" " + longest + " ");
    EXPECT_EQ(a.name, longest);
    const std::string setup_id = a.setups[0].id;

    struct Case {
        error::AppResult<model::Project> result;
        std::string message;
    };
    const std::string before = f.projects_file();
    // Each message reports the real length, even for ten million characters. The calls run while
    // the table is built, which is why the file is read above it.
    const std::vector<Case> cases{
        {f.store.create_project(longer), "a project name is at most 200 characters: this one has 201"},
        {f.store.create_project(std::string(10'000'000, 'x')),
         "a project name is at most 200 characters: this one has 10000000"},
        {f.store.rename_project(a.id, longer), "a project name is at most 200 characters: this one has 201"},
        {f.store.create_setup(a.id, longer, WorkflowId::JwtBearer),
         "a setup name is at most 200 characters: this one has 201"},
        {f.store.rename_setup(setup_id, longer), "a setup name is at most 200 characters: this one has 201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().code, ErrorCode::InvalidInput);
        EXPECT_EQ(c.result.error().message, c.message);
    }
    EXPECT_EQ(f.projects_file(), before) << "nothing refused was stored";
    EXPECT_EQ(f.store.projects().size(), 1u);

    // Numbered variants of the longest names are cut to stay within the limit.
    ASSERT_TRUE(f.store.rename_setup(setup_id, longest));
    auto copied = f.store.duplicate_setup(setup_id);
    ASSERT_TRUE(copied);
    // The suffix " (2)" takes 4 of the 200 characters, so 196 remain for the name. The cut counts
    // characters and not bytes, which keeps a two-byte letter from being split.
    const std::string cut = std::string(text::utf8::first_chars(longest, 196)) + " (2)";
    EXPECT_EQ(names_of(copied->setups), (std::vector<std::string>{longest, cut}));
    // The first project already has this name, so the new one is numbered and cut in the same way
    // as the copied setup.
    auto second = f.store.create_project(longest);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, cut);

    // Whatever was stored comes back from its own export.
    const auto stored = f.store.projects();
    for (const auto& project : stored) {
        auto text = f.store.export_project(project.id);
        ASSERT_TRUE(text) << text.error().message;
        auto imported = f.store.import_project(*text);
        ASSERT_TRUE(imported) << imported.error().message;
        // Checks the limit and not the exact name, as the original project is still in the store
        // while its export is imported.
        EXPECT_LE(text::utf8::char_count(imported->name), 200u);
    }
}

// A copy takes over the workflow, the overrides and the validation flag, but gets a new id, a free
// name and a fresh run count.
TEST(StoreDuplicateSetup, PlacesANumberedCopyRightAfterItsSourceWithoutRuns) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string login = project.setups[0].id;
    ASSERT_TRUE(f.store.rename_setup(login, "Login"));
    // Occupies the first number, so the copy has to become "Login (3)". It also shows that the
    // copy is inserted between the two setups and not appended.
    ASSERT_TRUE(f.store.create_setup(project.id, "Login (2)", WorkflowId::AuthorizationCode));
    // Sets values that differ from a new setup's, since a copy that dropped them would otherwise
    // still compare equal.
    ASSERT_TRUE(f.store.update_setup(login, [](model::Setup& setup) {
        setup.overrides.scope = "openid";
        setup.overrides.extra_token.added = {model::Param::make("resource", "api")};
        setup.ignore_validation = true;
    }));
    // Two runs raise the source's next_run_number from 0 to 2, which makes a copied counter
    // distinguishable from a fresh one.
    ASSERT_TRUE(f.store.create_run(login, steps::start_run));
    ASSERT_TRUE(f.store.create_run(login, steps::start_run));

    auto duplicated = f.store.duplicate_setup(login);
    ASSERT_TRUE(duplicated) << duplicated.error().message;
    EXPECT_EQ(names_of(duplicated->setups), (std::vector<std::string>{"Login", "Login (3)", "Login (2)"}));
    const model::Setup& source = duplicated->setups[0];
    const model::Setup& copy = duplicated->setups[1];
    EXPECT_TRUE(is_id(copy.id));
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.workflow, source.workflow);
    EXPECT_EQ(copy.overrides, source.overrides);
    EXPECT_TRUE(copy.ignore_validation);
    EXPECT_EQ(copy.next_run_number, 0u);
    EXPECT_EQ(source.next_run_number, 2u);
    EXPECT_TRUE(f.store.list_runs(copy.id)->empty());
    EXPECT_EQ(f.store.list_runs(login)->size(), 2u);
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    auto none = f.store.duplicate_setup("nope");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no setup with id nope");
}

// The runs of all setups in a project share one directory, so deleting a setup has to pick out the
// files of its own runs and leave the others in place.
TEST(StoreDeleteSetup, KeepsTheLastSetupAndDeletesOnlyTheDeletedSetupsRuns) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string kept = project.setups[0].id;
    auto run = *f.store.create_run(kept, steps::start_run);
    // Gives the run a second file, so that the checks below cover the event file as well as the
    // run's own.
    ASSERT_TRUE(f.store.put_raw_events(run, model::StepKey::Authorize, {}));
    // Covers the directory as a whole, so the refusal is shown to leave the run files untouched as
    // well as projects.json.
    const auto before = snapshot(f.root.path());

    auto refused = f.store.delete_setup(kept);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(refused.error().message, "a project keeps at least one setup: delete the project instead");
    EXPECT_EQ(snapshot(f.root.path()), before);
    EXPECT_EQ(f.store.project(project.id)->setups.size(), 1u);
    EXPECT_EQ(f.store.index().size(), 1u);

    // A project starts with one setup and new ones are appended, so the added setup is at index 1.
    const std::string gone = f.store.create_setup(project.id, "Gone", WorkflowId::AuthorizationCode)->setups[1].id;
    ASSERT_TRUE(f.store.create_setup(project.id, "After", WorkflowId::JwtBearer));
    std::vector<model::Run> gone_runs{*f.store.create_run(gone, steps::start_run),
                                      *f.store.create_run(gone, steps::start_run)};
    for (const auto& r : gone_runs) ASSERT_TRUE(f.store.put_raw_events(r, model::StepKey::Logout, {}));

    auto after = f.store.delete_setup(gone);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(names_of(after->setups), (std::vector<std::string>{"Authorization code", "After"}));
    // Both files of the kept run remain, while the four files of the two deleted runs, a run file
    // and an event file each, are gone.
    EXPECT_EQ(entries(f.root / ("runs/" + project.id)),
              (std::vector<std::string>{run.id + ".authorize.events.json", run.id + ".json"}));
    EXPECT_EQ(f.store.index().size(), 1u);
    EXPECT_EQ(f.store.live().size(), 1u);
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    auto none = f.store.delete_setup("nope");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no setup with id nope");
}

// On success the call returns the project's id followed by the ids of its setups in order, giving
// the caller the keys under which it may hold secrets.
TEST(StoreDeleteProject, RemovesItsRunDirectoryAndRunsAndNamesTheSecretsToForget) {
    Fixture f;
    auto keep = *f.store.create_project("Keep");
    auto without_runs = *f.store.create_project("Empty");
    auto with_runs = *f.store.create_project("Runs");
    const std::string second = f.store.create_setup(with_runs.id, "", WorkflowId::JwtBearer)->setups[1].id;
    // A run in a project that stays, to show that the index and the live runs lose just the
    // entries of the deleted project.
    auto kept_run = *f.store.create_run(keep.setups[0].id, steps::start_run);
    auto run = *f.store.create_run(with_runs.setups[0].id, steps::start_run);
    ASSERT_TRUE(f.store.create_run(second, steps::start_run));
    ASSERT_TRUE(f.store.put_raw_events(run, model::StepKey::Authorize, {}));

    // A project that has had no run must be deletable too, so having nothing to remove under runs
    // is no error.
    auto ids = f.store.delete_project(without_runs.id);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, (std::vector<std::string>{without_runs.id, without_runs.setups[0].id}));

    ids = f.store.delete_project(with_runs.id);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, (std::vector<std::string>{with_runs.id, with_runs.setups[0].id, second}));
    EXPECT_FALSE(fs::exists(f.root / ("runs/" + with_runs.id)));
    EXPECT_EQ(f.store.index().size(), 1u);
    EXPECT_EQ(f.store.live().size(), 1u);
    EXPECT_EQ(f.store.index().count(kept_run.id), 1u);
    EXPECT_EQ(store::projects::project_names(f.store.projects()), std::vector<std::string>{"Keep"});
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    // The id is unknown after the first deletion, so repeating the call gives NotFound and not an
    // empty success.
    auto none = f.store.delete_project(with_runs.id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no project with id " + with_runs.id);
}

// Joined to the runs directory, "../victim" leads to a neighbouring directory and ".." to the
// store's root. Removing a directory by such an id would delete files that are not the project's
// runs.
TEST(StoreDeleteProject, RemovesNothingOutsideTheRunsForAnIdThatIsNoSafeName) {
    TempDir root;
    store::Contents contents;
    for (std::string id : {"../victim", ".."}) {
        model::Project project;
        project.id = id;
        project.name = id;
        model::Setup setup;
        // The size is read before the project is added, so the setups get the ids "s0" and "s1".
        setup.id = "s" + std::to_string(contents.projects.size());
        project.setups.push_back(setup);
        contents.projects.push_back(project);
    }
    // The file is written by hand before the store opens, because create_project makes its own ids
    // and could not produce these.
    put_file(root / "projects.json", json::to_pretty(contents));
    put_file(root / "victim/keep.txt", "mine");
    put_file(root / "runs/keep.txt", "mine too");
    auto store = open_ok(root.path());
    // The record is still deleted and its ids are returned; what must not happen is the removal of
    // files at the path the id points to.
    EXPECT_EQ(*store.delete_project("../victim"), (std::vector<std::string>{"../victim", "s0"}));
    EXPECT_EQ(*store.delete_project(".."), (std::vector<std::string>{"..", "s1"}));
    EXPECT_EQ(read_file(root / "victim/keep.txt"), "mine");
    EXPECT_EQ(read_file(root / "runs/keep.txt"), "mine too");
    EXPECT_TRUE(store.projects().empty());
}

// Ids that are empty or just whitespace are replaced, while given ids are kept, even when two
// parameters share one. Setups refer to shared parameters by id in their disabled lists, so ids
// that no longer match are dropped in the same update.
TEST(StoreUpdateSettings, GivesBlankIdsNewOnesAndPrunesStaleDisabledIds) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string setup_id = project.setups[0].id;
    model::ClientSettings shared = project.settings;
    shared.extra_authorize = {{"keep", "prompt", "login"}, {"keep", "twice", "same id"}, {"", "audience", "api"}};
    shared.extra_token = {{" \t", "resource", "r"}};
    // Set before the shared settings change, so that the update has something to prune: "keep"
    // matches a new parameter and stays, while "gone" and "old" match none.
    ASSERT_TRUE(f.store.update_setup(setup_id, [](model::Setup& setup) {
        setup.overrides.extra_authorize.disabled = {"keep", "gone"};
        setup.overrides.extra_token.disabled = {"old"};
    }));

    auto updated = f.store.update_settings(project.id, shared);
    ASSERT_TRUE(updated) << updated.error().message;
    const auto& authorize = updated->settings.extra_authorize;
    EXPECT_EQ(authorize[0].id, "keep");
    EXPECT_EQ(authorize[1].id, "keep");
    EXPECT_TRUE(is_id(authorize[2].id));
    EXPECT_TRUE(is_id(updated->settings.extra_token[0].id));
    EXPECT_EQ(updated->setups[0].overrides.extra_authorize.disabled, std::vector<std::string>{"keep"});
    EXPECT_TRUE(updated->setups[0].overrides.extra_token.disabled.empty());
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    auto none = f.store.update_settings("nope", shared);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no project with id nope");
}

// The callback edits the record, and the returned project already shows the edit. For a setup the
// whole project comes back, not the setup alone.
TEST(StoreUpdate, AppliesTheChangeToTheFoundRecordOnlyAndSavesIt) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string setup_id = project.setups[0].id;
    auto changed = f.store.update_setup(setup_id, [](model::Setup& setup) { setup.ignore_validation = true; });
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->setups[0].ignore_validation);
    changed = f.store.update_project(project.id, [](model::Project& p) { p.discovery_url = "https://idp.test"; });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->discovery_url, "https://idp.test");
    EXPECT_EQ(f.reopened().projects(), f.store.projects());

    // The callback must not run when the id is unknown, since there is no record to hand to it.
    bool called = false;
    auto no_setup = f.store.update_setup("nope", [&](model::Setup&) { called = true; });
    auto no_project = f.store.update_project("nope", [&](model::Project&) { called = true; });
    EXPECT_FALSE(called);
    ASSERT_FALSE(no_setup);
    ASSERT_FALSE(no_project);
    EXPECT_EQ(no_setup.error().message, "no setup with id nope");
    EXPECT_EQ(no_project.error().message, "no project with id nope");
}

// A change is made in memory first and is not undone when saving fails, so an error from these
// calls does not mean that nothing changed. Repeating a failed creation would therefore add a
// second project.
TEST(StoreSave, AFailedSaveKeepsEachChangeInMemoryAndTheNextSaveWritesThemAll) {
    Fixture f;
    auto project = *f.store.create_project("Acme");
    const std::string setup_id = project.setups[0].id;
    const std::string before = f.projects_file();
    const std::string expected_error = too_large(f.root / "projects.json");

    // Declared outside the block because the deleted project is looked up again after the limit
    // has ended.
    std::string created_id;
    {
        // The limit lasts until the end of this block, which is what lets the final save succeed.
        FileSizeLimit limit(100);
        auto created = f.store.create_project("Created");
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().code, ErrorCode::Failed);
        EXPECT_EQ(created.error().message, expected_error);
        ASSERT_EQ(f.store.projects().size(), 2u);
        // The failed call returns an error and no project, so the new id has to be read from the
        // list in memory.
        created_id = f.store.projects()[1].id;

        struct Case {
            std::string what;
            std::string message;
        };
        // A braced list is evaluated from first to last, and the result depends on it: the setup
        // is renamed to "Login" before it is duplicated, so the copy becomes "Login (2)" and lands
        // ahead of "Added".
        const std::vector<Case> cases{
            {"rename", message_of(f.store.rename_project(project.id, "Renamed"))},
            {"create setup", message_of(f.store.create_setup(project.id, "Added", WorkflowId::JwtBearer))},
            {"rename setup", message_of(f.store.rename_setup(setup_id, "Login"))},
            {"duplicate", message_of(f.store.duplicate_setup(setup_id))},
            {"update setup",
             message_of(f.store.update_setup(setup_id, [](model::Setup& s) { s.ignore_validation = true; }))},
            {"update project",
             message_of(f.store.update_project(project.id, [](model::Project& p) { p.discovery_url = "u"; }))},
            {"delete project", message_of(f.store.delete_project(created_id))},
            {"save", message_of(f.store.save())},
        };
        for (const auto& c : cases) EXPECT_EQ(c.message, expected_error) << c.what;
        EXPECT_EQ(f.projects_file(), before);
        // A partly written file left beside projects.json by a failed save would show up here.
        EXPECT_EQ(entries(f.root.path()), std::vector<std::string>{"projects.json"});
    }
    const model::Project in_memory = *f.store.project(project.id);
    EXPECT_EQ(in_memory.name, "Renamed");
    EXPECT_EQ(names_of(in_memory.setups), (std::vector<std::string>{"Login", "Login (2)", "Added"}));
    EXPECT_TRUE(in_memory.setups[0].ignore_validation);
    EXPECT_EQ(in_memory.discovery_url, "u");
    EXPECT_EQ(f.store.project(created_id).error().message, "no project with id " + created_id);

    // One successful save is enough to write all the changes that failed before, because they are
    // still held in memory.
    ASSERT_EQ(message_of(f.store.save()), "ok");
    EXPECT_EQ(f.reopened().projects(), f.store.projects());
}

}  // namespace
