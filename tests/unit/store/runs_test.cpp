// Runs in the store: starting them with their numbers, every state written
// masked, read back after a restart as not live, listed, deleted with their
// browser events files, and a failed write that keeps the previous state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "run_fixture.hpp"
#include "settings/settings.hpp"
#include "steps/start.hpp"
#include "store/layout.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_store;
using error::ErrorCode;

// A data root with one project ("Acme") and its one setup.
struct Fixture {
    // Members are initialised in the order they are declared, and each initialiser below reads an
    // earlier one: the store opens root, the project comes from the store, the setup id from the
    // project. Moving a member up would read one that is not yet built. The project is a copy
    // taken at this point, so later updates through the store do not show in it.
    TempDir root;
    store::Store store = open_ok(root.path());
    model::Project project = *store.create_project("Acme");
    std::string setup_id = project.setups.at(0).id;

    fs::path run_dir() const { return root / ("runs/" + project.id); }
    fs::path run_path(const std::string& id) const { return run_dir() / (id + ".json"); }
    // Opens a second store on the same directory while the first still exists, which stands for a
    // restart: the new store knows what is on disk and nothing of what the first one holds in
    // memory.
    store::Store reopened() const { return open_ok(root.path()); }

    // A run of this project under a chosen id, as a command would build it.
    model::Run chosen_run(const std::string& id, std::uint32_t number = 1) const {
        // The id and number are set by hand, so no counter is touched and nothing is stored until
        // a test passes the run to the store. Runs built with the default all have number 1, which
        // is fine where the tests tell them apart by id.
        model::Run run = test_runs::run_of(model::WorkflowId::AuthorizationCode);
        run.id = id;
        run.project_id = project.id;
        run.setup_id = setup_id;
        run.number = number;
        return run;
    }
};

// One cookie for each of the three lists: a sent one and a set one with values, and one that was
// not sent, with a reason and no value. The tests search the run file for the two values, so they
// must be strings that occur nowhere else in a run.
model::Hop hop_with_cookies() {
    model::Hop hop;
    hop.url = "https://idp.test/authorize";
    hop.cookies_sent = {{"session", {}, {}, "s3cr3t"}};
    hop.cookies_set = {{"sid", {"Path=/"}, {}, "n3w-v4lue"}};
    hop.cookies_not_sent = {{"other", {}, {"SameSite"}, std::nullopt}};
    return hop;
}

TEST(StoreCreateRun, BuildsTheRunFromTheSetupAndWritesIt) {
    Fixture f;
    model::ClientSettings shared = f.project.settings;
    shared.client_id = "app";
    // The ids are given here so that the setup can disable a parameter by id. With p1 disabled,
    // prompt=login falls away and display=page is what the run should carry.
    shared.extra_authorize = {{"p1", "prompt", "login"}, {"p2", "display", "page"}};
    ASSERT_EQ(message_of(f.store.update_settings(f.project.id, shared)), "ok");
    ASSERT_EQ(message_of(f.store.update_setup(f.setup_id,
                                              [](model::Setup& setup) {
                                                  setup.overrides.pkce = false;
                                                  setup.overrides.extra_authorize.disabled = {"p1"};
                                                  setup.ignore_validation = true;
                                              })),
              "ok");
    ASSERT_EQ(message_of(f.store.update_project(f.project.id,
                                                [](model::Project& project) {
                                                    project.discovery_url = "https://idp.test";
                                                    project.config.token_endpoint = "https://idp.test/token";
                                                    project.discovered = {{"token_endpoint", "https://idp.test/token"}};
                                                })),
              "ok");
    // Read again after the three updates, because f.project is still the copy from before them.
    // The expectations below compare the run with these current values.
    auto [project, setup] = *f.store.setup(f.setup_id);

    auto run = f.store.create_run(f.setup_id, steps::start_run);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->schema_version, 3u);
    EXPECT_EQ(run->id.size(), 12u);
    EXPECT_EQ(run->project_id, f.project.id);
    EXPECT_EQ(run->setup_id, f.setup_id);
    // A fresh setup has its counter at 0, and the run takes the number one above it.
    EXPECT_EQ(run->number, 1u);
    EXPECT_GT(run->started_at, 0);
    EXPECT_EQ(run->workflow, model::WorkflowId::AuthorizationCode);
    EXPECT_FALSE(run->options.pkce);
    EXPECT_EQ(run->discovery_url, "https://idp.test");
    EXPECT_EQ(run->config.endpoints, project.config);
    // The run holds the outcome of laying the setup's overrides over the shared settings, not the
    // two parts, so later edits to either need not be looked up to read the run.
    EXPECT_EQ(run->config.client, settings::resolve(project.settings, setup.overrides).config);
    // Equality with a parameter from Param::make, which is given a name and a value but no id,
    // shows that the shared id p2 is not carried into the run.
    EXPECT_EQ(run->config.client.extra_authorize, std::vector<model::Param>{model::Param::make("display", "page")});
    EXPECT_TRUE(run->config.ignore_validation);
    EXPECT_EQ(run->discovered, project.discovered);
    EXPECT_EQ(run->values.state.size(), 22u);
    EXPECT_EQ(run->values.nonce.size(), 22u);
    // The verifier is made although this setup turns pkce off; the option decides about its use,
    // not whether the value exists. 43 characters is also the shortest verifier that the PKCE
    // standard allows.
    EXPECT_EQ(run->values.code_verifier.size(), 43u);
    // The Configure step is settled from the configuration; the others are as the catalogue makes them.
    const auto fresh = workflows::new_steps(model::WorkflowId::AuthorizationCode);
    ASSERT_EQ(run->steps.size(), fresh.size());
    EXPECT_EQ(run->steps[0].key, model::StepKey::Configure);
    EXPECT_EQ(run->steps[0].status, model::StepStatus::Ok);  // validation is ignored here
    // The first step is left out on both sides because starting the run has already settled it, so
    // it would differ from a fresh one.
    EXPECT_EQ(std::vector<model::Step>(run->steps.begin() + 1, run->steps.end()),
              std::vector<model::Step>(fresh.begin() + 1, fresh.end()));
    EXPECT_EQ(run->artifacts, model::Artifacts{});
    EXPECT_TRUE(run->live);

    // The same run must come back from memory, from the index as a summary and from the file in
    // its masked form. The three are compared apart because each is filled separately from the
    // caller's view.
    EXPECT_EQ(*f.store.run(run->id), *run);
    EXPECT_EQ(f.store.index().at(run->id).summary, model::RunSummary::of(*run));
    EXPECT_EQ(read_file(f.run_path(run->id)), json::to_pretty(mask::for_disk(*run)));
    // The file says live is true, and that key closes the object. A store that opens the file
    // later therefore can't trust this flag and has to clear it when it reads the run.
    EXPECT_NE(read_file(f.run_path(run->id)).find("\"live\": true\n}"), std::string::npos);
}

TEST(StoreCreateRun, NumbersRunsFromOneAndGoesOnAfterARestart) {
    Fixture f;
    EXPECT_EQ(f.store.create_run(f.setup_id, steps::start_run)->number, 1u);
    EXPECT_EQ(f.store.create_run(f.setup_id, steps::start_run)->number, 2u);
    // The counter holds the last number given, despite its name: after runs 1 and 2 it is 2, and
    // the next run gets 3.
    EXPECT_EQ(f.store.setup(f.setup_id)->second.next_run_number, 2u);
    auto again = f.reopened();
    // The new store takes the counter from projects.json, so 3 follows 2 only if the counter was
    // saved along with the earlier runs.
    EXPECT_EQ(again.create_run(f.setup_id, steps::start_run)->number, 3u);

    auto none = f.store.create_run("nope", steps::start_run);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no setup with id nope");
}

TEST(StoreCreateRun, AFailedSaveRaisesTheCounterInMemoryOnlyAndMakesNoRun) {
    Fixture f;
    const std::string before = read_file(f.root / "projects.json");
    {
        // While this object lives, a file can't grow past 100 bytes, and projects.json needs more.
        // The inner block ends the limit before the later create_run, which has to succeed.
        FileSizeLimit limit(100);
        auto run = f.store.create_run(f.setup_id, steps::start_run);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().code, ErrorCode::Failed);
        EXPECT_EQ(run.error().message, too_large(f.root / "projects.json"));
    }
    EXPECT_EQ(read_file(f.root / "projects.json"), before);
    // Memory and disk differ on purpose here: the file still has the old counter, memory has 1.
    // Taking the number back would risk giving it out twice.
    EXPECT_EQ(f.store.setup(f.setup_id)->second.next_run_number, 1u);
    EXPECT_TRUE(f.store.index().empty());
    // The counter is saved before the run's directory is made, so a failure at that point leaves
    // neither a directory nor an index entry.
    EXPECT_FALSE(fs::exists(f.run_dir()));
    // The number was spent: the next run skips it, and that save writes the counter.
    EXPECT_EQ(f.store.create_run(f.setup_id, steps::start_run)->number, 2u);
    EXPECT_EQ(f.reopened().setup(f.setup_id)->second.next_run_number, 2u);
}

TEST(StoreCreateRun, ARunDirectoryThatCannotBeMadeSpendsTheSavedNumber) {
    Fixture f;
    // A plain file sits where the project's run directory belongs, so making the directory fails
    // with the system's error 17. The save of projects.json comes earlier and is not disturbed by
    // it.
    put_file(f.root / "runs" / f.project.id, "a file in the way");
    auto run = f.store.create_run(f.setup_id, steps::start_run);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code, ErrorCode::Failed);
    EXPECT_EQ(run.error().message, "could not create " + quoted(f.run_dir()) + ": File exists (os error 17)");
    EXPECT_TRUE(f.store.index().empty());
    // A fresh store sees 1, which proves that the counter reached the disk before the directory
    // was tried. Once the file is out of the way the next run is number 2, and number 1 stays
    // unused.
    EXPECT_EQ(f.reopened().setup(f.setup_id)->second.next_run_number, 1u);
    fs::remove(f.run_dir());
    EXPECT_EQ(f.store.create_run(f.setup_id, steps::start_run)->number, 2u);
}

TEST(StoreCreateRun, ASetupThatUsedEveryNumberIsRefusedRatherThanGivingANumberTwice) {
    Fixture f;
    // 4294967295 is the largest 32-bit unsigned value. One more would wrap to 0 and the numbering
    // would start over, so the store has to refuse before it adds.
    ASSERT_TRUE(f.store.update_setup(f.setup_id, [](model::Setup& setup) { setup.next_run_number = 4294967295u; }));
    const auto before = snapshot(f.root.path());
    auto run = f.store.create_run(f.setup_id, steps::start_run);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(run.error().message,
              "setup " + f.setup_id + " has used every run number: duplicate it to start new runs");
    EXPECT_EQ(f.store.setup(f.setup_id)->second.next_run_number, 4294967295u);
    // The snapshot was taken after the counter was set, so equality means the refused call wrote
    // nothing, neither a new counter nor a run directory.
    EXPECT_EQ(snapshot(f.root.path()), before);
}

TEST(StoreRun, ALiveRunHasItsSecretsAndAfterARestartIsReadMaskedAndNotLive) {
    Fixture f;
    auto created = *f.store.create_run(f.setup_id, steps::start_run);
    // This is a copy, so the changes below reach the store only through put_run.
    model::Run run = *f.store.live_run(created.id);
    run.artifacts.tokens = nlohmann::json{{"access_token", "at-123"}, {"token_type", "Bearer"}};
    run.artifacts.assertion = "eyJhbGciOi.payload.signature";
    run.steps[1].hops.push_back(hop_with_cookies());
    ASSERT_EQ(message_of(f.store.put_run(run)), "ok");
    // Memory keeps the run as it was given, tokens and cookie values included; the masking is
    // applied on the way to the file and does not touch this copy.
    EXPECT_EQ(*f.store.run(run.id), run);
    EXPECT_EQ(*f.store.live_run(run.id), run);

    const std::string file = read_file(f.run_path(run.id));
    EXPECT_EQ(file.find("at-123"), std::string::npos);
    EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(file.find("n3w-v4lue"), std::string::npos);

    auto again = f.reopened();
    ASSERT_EQ(again.index().count(run.id), 1u);
    auto stored = again.run(run.id);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_FALSE(stored->live);
    // The expectation goes through the file's own form: mask, write as text, read back. What the
    // mask removed is thus missing on both sides, and live is then cleared by hand because the
    // file still has it as true.
    model::Run expected = *json::read_text<model::Run>(json::to_pretty(mask::for_disk(run)));
    expected.live = false;
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ((*stored->artifacts.tokens)["access_token"], "\u2022\u2022\u2022");

    // The same id is readable through run but refused by live_run. The code is NotLive and not
    // NotFound, so a caller can tell a run that exists but can't go on from one that does not
    // exist.
    auto refused = again.live_run(run.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::NotLive);
    EXPECT_EQ(refused.error().message,
              "this run was read back from disk, where its tokens are not kept: it can be read, not continued. "
              "Start a new run.");
}

TEST(StoreRun, UnknownAndMalformedIdsAreNotFound) {
    Fixture f;
    struct Case {
        std::string id;
        std::string message;
    };
    // A well-formed id that is unknown appears bare in the message, while a malformed one is
    // quoted and escaped, so that a newline shows as \n and an empty id is still visible. The 65
    // letters are harmless in themselves and are malformed by their length.
    const std::vector<Case> cases{
        {"zzz", "no run with id zzz"},
        {"../projects", "no run with id \"../projects\""},
        {"", "no run with id \"\""},
        {"a\nb", "no run with id \"a\\nb\""},
        {std::string(65, 'a'), "no run with id \"" + std::string(65, 'a') + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Both lookups return the same type, so one loop can hold them to the same answer.
        // Deleting gives that answer too, which means a malformed id is turned away before it
        // could become part of a path.
        for (auto result : {f.store.run(c.id), f.store.live_run(c.id)}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, ErrorCode::NotFound);
            EXPECT_EQ(result.error().message, c.message);
        }
        auto deleted = f.store.delete_run(c.id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().code, ErrorCode::NotFound);
        EXPECT_EQ(deleted.error().message, c.message);
    }
}

TEST(StoreRun, AStoredRunWhoseFileWentAwayReportsTheReadError) {
    Fixture f;
    auto run = *f.store.create_run(f.setup_id, steps::start_run);
    auto again = f.reopened();
    // The file goes after the second store has opened, so that store has the run in its index but
    // must read the file when asked. The first store would not notice, since it holds the run in
    // memory.
    fs::remove(f.run_path(run.id));
    auto missing = again.run(run.id);
    ASSERT_FALSE(missing);
    // The run is still listed, so this is Failed with the path and the system's reason, not
    // NotFound.
    EXPECT_EQ(missing.error().code, ErrorCode::Failed);
    EXPECT_EQ(missing.error().message,
              "could not read " + quoted(f.run_path(run.id)) + ": No such file or directory (os error 2)");
}

TEST(StorePutRun, AFailedWriteKeepsThePreviousStateInMemoryAndOnDisk) {
    Fixture f;
    auto run = *f.store.create_run(f.setup_id, steps::start_run);
    const std::string before = read_file(f.run_path(run.id));
    model::Run changed = run;
    changed.steps[0].status = model::StepStatus::Ok;
    // With 200,000 characters in one summary the file can't fit under the limit of 100,000 bytes
    // below, so the write breaks off part of the way rather than failing to start.
    changed.steps[0].summary = std::string(200'000, 'x');
    {
        FileSizeLimit limit(100'000);
        auto put = f.store.put_run(changed);
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().code, ErrorCode::Failed);
        EXPECT_EQ(put.error().message, too_large(f.run_path(run.id)));
    }
    // The state in memory may change only once the file is written. If put_run stored the run
    // first, the reader would see a state that a restart loses.
    EXPECT_EQ(*f.store.run(run.id), run);
    EXPECT_EQ(f.store.index().at(run.id).summary, model::RunSummary::of(run));
    EXPECT_EQ(read_file(f.run_path(run.id)), before);
    // Nothing but the run's file may be in the directory: a partly written temporary file would
    // show up here.
    EXPECT_EQ(entries(f.run_dir()), std::vector<std::string>{run.id + ".json"});

    ASSERT_EQ(message_of(f.store.put_run(changed)), "ok");
    EXPECT_EQ(f.store.run(run.id)->steps[0].summary, changed.steps[0].summary);
    EXPECT_EQ(f.store.index().at(run.id).summary.steps[0].status, model::StepStatus::Ok);
}

TEST(StorePutRun, MarksTheRunLiveInTheCurrentSchemaAndRefusesIdsThatAreNoFileNames) {
    Fixture f;
    model::Run run = f.chosen_run("chosen");
    // Both fields are set to values that the store must overwrite: whatever it is handed, it keeps
    // as live and in schema 3. The id also shows that put_run takes a run that create_run never
    // made.
    run.live = false;
    run.schema_version = 1;
    ASSERT_EQ(message_of(f.store.put_run(run)), "ok");
    EXPECT_TRUE(f.store.run("chosen")->live);
    EXPECT_EQ(f.store.run("chosen")->schema_version, 3u);

    model::Run bad_project = f.chosen_run("other");
    // The project id becomes a directory name, so it is held to the same rule as the run id. The
    // message has the same wording for both and names the id that was refused.
    bad_project.project_id = "../outside";
    auto refused = f.store.put_run(bad_project);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::NotFound);
    EXPECT_EQ(refused.error().message, "no run with id \"../outside\"");

    // With .json added and seen from runs/ and the project's directory, this id would lead to
    // projects.json in the data root, the store's own file. It has to be refused before a path is
    // built.
    model::Run bad_run = f.chosen_run("../../projects");
    auto refused_run = f.store.put_run(bad_run);
    ASSERT_FALSE(refused_run);
    EXPECT_EQ(refused_run.error().message, "no run with id \"../../projects\"");
    EXPECT_EQ(tree(f.root.path()), (std::vector<std::string>{"projects.json", "runs/", "runs/" + f.project.id + "/",
                                                             "runs/" + f.project.id + "/chosen.json"}));
    EXPECT_EQ(f.store.index().size(), 1u);
}

TEST(StoreListRuns, ListsOneSetupsRunsHighestNumberFirst) {
    Fixture f;
    auto other = *f.store.create_setup(f.project.id, "Other", model::WorkflowId::ClientCredentials);
    const std::string other_id = other.setups.at(1).id;
    // A setup that exists but has no runs gives an empty list; an unknown setup gives an error, as
    // the end of this test shows.
    EXPECT_TRUE(f.store.list_runs(f.setup_id)->empty());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.store.create_run(f.setup_id, steps::start_run));
    // Numbers are counted for each setup apart, so this run is number 1 although three others
    // exist in the same project and the same directory.
    ASSERT_TRUE(f.store.create_run(other_id, steps::start_run));

    auto numbers = [](const std::vector<model::RunSummary>& list) {
        std::vector<std::uint32_t> out;
        for (const auto& summary : list) out.push_back(summary.number);
        return out;
    };
    EXPECT_EQ(numbers(*f.store.list_runs(f.setup_id)), (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(numbers(*f.store.list_runs(other_id)), std::vector<std::uint32_t>{1});
    // After a restart the list comes from the files, whose names carry ids and not numbers, so the
    // order has to be made from the numbers in the runs.
    EXPECT_EQ(numbers(*f.reopened().list_runs(f.setup_id)), (std::vector<std::uint32_t>{3, 2, 1}));
    const auto others = *f.store.list_runs(other_id);
    for (const auto& summary : others) EXPECT_EQ(summary.setup_id, other_id);

    auto none = f.store.list_runs("nope");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no setup with id nope");
}

TEST(StoreDeleteRun, RemovesTheRunAndItsEventsFilesButNoFileOfAnotherRun) {
    Fixture f;
    // Every other id begins with "run", so a delete that matched file names by that prefix alone
    // would take their files too. The match has to include what follows the id.
    for (std::string id : {"run", "run2", "run-x", "runner"}) {
        ASSERT_EQ(message_of(f.store.put_run(f.chosen_run(id))), "ok");
        ASSERT_EQ(message_of(f.store.put_raw_events(f.chosen_run(id), model::StepKey::Authorize, {})), "ok");
    }
    ASSERT_EQ(message_of(f.store.put_raw_events(f.chosen_run("run"), model::StepKey::Logout, {})), "ok");
    // The temporary file that belongs to the deleted run goes with it; the one of run2 must stay.
    put_file(f.run_dir() / ".run.json.tmp", "left by a killed write");
    put_file(f.run_dir() / ".run2.json.tmp", "another run's");

    ASSERT_EQ(message_of(f.store.delete_run("run")), "ok");
    EXPECT_EQ(entries(f.run_dir()), (std::vector<std::string>{".run2.json.tmp", "run-x.authorize.events.json",
                                                              "run-x.json", "run2.authorize.events.json", "run2.json",
                                                              "runner.authorize.events.json", "runner.json"}));
    EXPECT_EQ(f.store.index().count("run"), 0u);
    EXPECT_EQ(f.store.live().count("run"), 0u);
    EXPECT_EQ(f.store.index().size(), 3u);

    auto twice = f.store.delete_run("run");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().code, ErrorCode::NotFound);
    EXPECT_EQ(twice.error().message, "no run with id run");
    // Seven files are left but three runs are counted: events files and leftover temporary files
    // are not taken for runs when a store opens.
    EXPECT_EQ(f.reopened().index().size(), 3u);
}

TEST(StoreDeleteRun, AFileThatCannotBeDeletedEndsItWithTheSystemErrorAndTheRunStaysForgotten) {
    Fixture f;
    ASSERT_EQ(message_of(f.store.put_run(f.chosen_run("r"))), "ok");
    // A directory under the name of an events file can't be removed as a file, and the entry
    // inside keeps it from being removed as an empty directory. This makes the delete fail without
    // relying on permissions.
    fs::create_directories(f.run_dir() / "r.logout.events.json" / "inside");
    auto deleted = f.store.delete_run("r");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().code, ErrorCode::Failed);
    EXPECT_EQ(deleted.error().message, "Is a directory (os error 21)");
    // The run leaves the index and the live runs even though the delete reports an error, so a
    // caller must not read that error as "the run is still there".
    EXPECT_EQ(f.store.index().count("r"), 0u);
    EXPECT_EQ(f.store.live().count("r"), 0u);
}

TEST(StorePutRawEvents, WritesTheMaskedEventsCompactAndAStepThatRunsAgainReplacesThem) {
    Fixture f;
    model::Run run = f.chosen_run("r");
    // The secrets sit in two shapes, as query parameters inside a URL and as a cookie header. The
    // keys z and a are out of order on purpose, because the JSON library sorts object keys and the
    // written text must start with a.
    std::vector<nlohmann::json> first{
        {{"method", "Network.requestWillBeSent"},
         {"params",
          {{"request", {{"url", "https://app.test/cb?code=abc&access_token=t0k3n-value"}}}, {"z", 1}, {"a", 2}}}},
        {{"method", "Network.responseReceivedExtraInfo"},
         {"params", {{"headers", {{"set-cookie", "sid=secret-value; Path=/"}}}}}}};
    ASSERT_EQ(message_of(f.store.put_raw_events(run, model::StepKey::Authorize, first)), "ok");
    const fs::path path = f.run_dir() / "r.authorize.events.json";
    EXPECT_EQ(read_file(path), json::to_compact(mask::mask(nlohmann::json(first))));
    EXPECT_EQ(read_file(path).find("t0k3n"), std::string::npos);
    EXPECT_NE(read_file(path).find(R"({"method":"Network.requestWillBeSent","params":{"a":2,)"), std::string::npos);

    std::vector<nlohmann::json> second{{{"method", "Page.frameNavigated"}}};
    ASSERT_EQ(message_of(f.store.put_raw_events(run, model::StepKey::Authorize, second)), "ok");
    // The whole file is compared, so the second call must replace the first list and not add to
    // it.
    EXPECT_EQ(read_file(path), R"([{"method":"Page.frameNavigated"}])");
    EXPECT_EQ(entries(f.run_dir()), std::vector<std::string>{"r.authorize.events.json"});
    // Writing events does not register the run: this one was never given to put_run, so it stays
    // unknown to the index and the live runs although its file exists.
    EXPECT_TRUE(f.store.index().empty());
    EXPECT_TRUE(f.store.live().empty());

    model::Run bad = run;
    bad.id = "a/b";
    auto refused = f.store.put_raw_events(bad, model::StepKey::Logout, second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no run with id \"a/b\"");
}

TEST(StoreStripCookieValues, ClearsSentAndSetCookieValuesOfLiveRunsInMemoryOnly) {
    Fixture f;
    model::Run run = f.chosen_run("r");
    run.steps[1].hops.push_back(hop_with_cookies());
    ASSERT_EQ(message_of(f.store.put_run(run)), "ok");
    // Taken before the values are cleared. The file had them masked from the start, which is why
    // clearing them needs no new write.
    const std::string file = read_file(f.run_path("r"));
    EXPECT_EQ(f.store.run("r")->steps[1].hops[0].cookies_sent[0].value, "s3cr3t");

    f.store.strip_cookie_values();
    // A copy with its own name, so that the reference to the hop below stays valid.
    const model::Run stripped = *f.store.run("r");
    const auto& hop = stripped.steps[1].hops[0];
    EXPECT_EQ(hop.cookies_sent[0].value, std::nullopt);
    EXPECT_EQ(hop.cookies_set[0].value, std::nullopt);
    // What is cleared is the value alone; the attributes and the list of cookies that were not
    // sent remain for display.
    EXPECT_EQ(hop.cookies_set[0].attributes, std::vector<std::string>{"Path=/"});
    EXPECT_EQ(hop.cookies_not_sent, run.steps[1].hops[0].cookies_not_sent);
    EXPECT_EQ(read_file(f.run_path("r")), file);
    EXPECT_EQ(file.find("s3cr3t"), std::string::npos);
}

TEST(StoreRunFiles, NamesFollowTheRunIdAndStepKey) {
    EXPECT_EQ(store::layout::run_file_name("abc"), "abc.json");
    // The dot after the id separates it from the rest, so the names for "run" and "run2" already
    // differ at that place.
    EXPECT_EQ(store::layout::events_file_name("abc", model::StepKey::Authorize), "abc.authorize.events.json");
    EXPECT_EQ(store::layout::events_file_name("abc", model::StepKey::Logout), "abc.logout.events.json");
}

}  // namespace
