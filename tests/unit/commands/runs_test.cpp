// The run commands against a real store in a data root of the test's own:
// their main paths, their errors, and a restart between calls for runs read
// back from disk.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_bench.hpp"
#include "commands/dispatcher.hpp"
#include "commands/reply.hpp"
#include "commands/runs.hpp"
#include "error/os_error.hpp"
#include "mask/mask.hpp"
#include "settings/settings.hpp"
#include "store_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_store;
using error::AppResult;
using error::ErrorCode;
using error::Unit;
using model::StepStatus;
using Json = nlohmann::json;

// Compared in full with the message of a NotLive error, so a change of wording in the commands has
// to be made here too.
const std::string not_live_text =
    "this run was read back from disk, where its tokens are not kept: it can be read, not continued. Start a new run.";

// Reduces a result of whatever type to its error code and message, so that commands with different
// answers can be compared in one way. A success carries the text "<succeeded>", which makes an
// unexpected one readable when the whole pair is compared.
template <class T> std::pair<ErrorCode, std::string> failure_of(const AppResult<T>& result) {
    if (result) return {ErrorCode::Failed, "<succeeded>"};
    return {result.error().code, result.error().message};
}

// One project ("Acme") with its one authorization code setup, complete
// enough that a new run's Configure step is "ok".
class RunCommands : public testing::Test {
protected:
    // Runs one operation on the store through the bench and unwraps its result with must, so the
    // tests work with the plain value.
    template <class Operation> auto in_store(Operation&& operation) {
        return must(bench.store([&](store::Store& s) { return operation(s); }));
    }

    // Builds the state that the tests start from in three store operations: create the project,
    // fill in its endpoints, then replace its settings. The ids have to be taken from the first
    // answer, because the later two operations and the helpers below look things up by them.
    RunCommands() {
        auto project = in_store([](store::Store& s) { return s.create_project("Acme"); });
        project_id = project.id;
        setup_id = project.setups.at(0).id;
        in_store([&](store::Store& s) {
            return s.update_project(project_id, [](model::Project& p) {
                p.discovery_url = "https://idp.test";
                p.config.issuer = "https://idp.test";
                p.config.authorization_endpoint = "https://idp.test/authorize";
                p.config.token_endpoint = "https://idp.test/token";
                p.discovered = {{"issuer", "https://idp.test"}};
            });
        });
        // A copy of the settings as created, so whatever is not set below keeps its initial value
        // when the whole record is sent back.
        auto settings = project.settings;
        settings.client_id = "app";
        settings.redirect_uri = "https://app.test/cb";
        settings.extra_authorize = {{"", "prompt", "login"}};
        // Two secrets that are masked differently in a run file: the password value is hidden
        // whole, while return_to keeps its URL and loses only what follows access_token=.
        settings.extra_token = {{"", "password", "hunter2"}, {"", "return_to", "https://app.test/?access_token=abc"}};
        in_store([&](store::Store& s) { return s.update_settings(project_id, settings); });
    }

    // With nullopt for the earlier run, the configuration comes from the setup as it is stored
    // now.
    model::Run new_run() { return must(commands::create_run(bench.context(), setup_id, std::nullopt)); }
    // The store answers a setup together with its project; only the setup, the second of the pair,
    // is wanted here.
    model::Setup stored_setup() {
        return in_store([&](store::Store& s) { return s.setup(setup_id); }).second;
    }
    model::Project stored_project() {
        return in_store([&](store::Store& s) { return s.project(project_id); });
    }
    // Works out the configuration from the stored records: the project's endpoints, and the shared
    // settings with the setup's overrides resolved over them. It reads the store and no run file,
    // so it holds the real secret values to compare with.
    model::RunConfig stored_run_config() {
        auto [project, setup] = in_store([&](store::Store& s) { return s.setup(setup_id); });
        return model::RunConfig{project.config, settings::resolve(project.settings, setup.overrides).config, false};
    }
    fs::path run_dir() const { return bench.run_dir(project_id); }
    // A run's record is one file in its project's run directory, named by the run id.
    fs::path run_file(const std::string& id) const { return run_dir() / (id + ".json"); }

    testing_support::CommandBench bench;
    std::string project_id;
    std::string setup_id;
};

TEST_F(RunCommands, ListRunsGivesTheSetupsRunsNewestFirst) {
    // A setup without runs gives an empty list; only an unknown setup is an error.
    EXPECT_TRUE(must(commands::list_runs(bench.context(), setup_id)).empty());
    EXPECT_EQ(failure_of(commands::list_runs(bench.context(), "nope")),
              std::pair(ErrorCode::NotFound, std::string("no setup with id nope")));

    new_run();
    new_run();
    // The restart falls between the second and the third run, so the list has to merge two runs
    // read back from disk with a live one and still order them 3, 2, 1.
    bench.restart();
    new_run();
    auto listed = must(commands::list_runs(bench.context(), setup_id));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].number, 3u);
    EXPECT_EQ(listed[1].number, 2u);
    EXPECT_EQ(listed[2].number, 1u);
}

TEST_F(RunCommands, CreateRunStartsALiveRunFromTheSetupAndWritesIt) {
    auto run = new_run();
    EXPECT_TRUE(run.live);
    EXPECT_EQ(run.number, 1u);
    EXPECT_EQ(run.setup_id, setup_id);
    EXPECT_EQ(run.config.client.client_id, "app");
    EXPECT_EQ(run.discovery_url, "https://idp.test");
    // Step 0 is the Configure step, which is evaluated as the run is created.
    EXPECT_EQ(run.steps.at(0).status, StepStatus::Ok);
    // Despite its name, the field holds the last number given out: 0 before the first run, 1 once
    // run number 1 exists.
    EXPECT_EQ(stored_setup().next_run_number, 1u);
    EXPECT_TRUE(fs::exists(run_file(run.id)));
    EXPECT_EQ(failure_of(commands::create_run(bench.context(), "nope", std::nullopt)),
              std::pair(ErrorCode::NotFound, std::string("no setup with id nope")));
}

TEST_F(RunCommands, CreateRunFromAnEarlierRunTakesItsConfigurationAndNothingElse) {
    auto earlier = new_run();
    // The edits touch a client setting, an endpoint and the validation flag, so each part of the
    // configuration differs from what the setup would give.
    model::RunConfig edited = earlier.config;
    edited.client.client_id = "edited";
    edited.endpoints.token_endpoint = "https://other.test/token";
    edited.ignore_validation = true;
    earlier = must(commands::update_run_config(bench.context(), earlier.id, edited));
    // Moving the project's discovery URL after the earlier run was made tells the two sources
    // apart: the new run must show the earlier run's URL, not the project's current one.
    in_store([&](store::Store& s) {
        return s.update_project(project_id, [](model::Project& p) { p.discovery_url = "https://moved.test"; });
    });

    auto run = must(commands::create_run(bench.context(), setup_id, earlier.id));
    EXPECT_NE(run.id, earlier.id);
    EXPECT_EQ(run.number, 2u);
    EXPECT_EQ(run.config, edited);
    EXPECT_EQ(run.discovery_url, "https://idp.test");
    EXPECT_EQ(run.discovered, earlier.discovered);
    // The one-time values are drawn afresh. Sharing state, nonce or code verifier between two runs
    // would tie their sign-ins together.
    EXPECT_NE(run.values.state, earlier.values.state);
    EXPECT_NE(run.values.nonce, earlier.values.nonce);
    EXPECT_NE(run.values.code_verifier, earlier.values.code_verifier);
    EXPECT_EQ(run.steps.at(0).status, StepStatus::Ok);
    // After the restart the run comes from its file, which shows that the edited configuration was
    // written and not just held in memory.
    bench.restart();
    auto written = must(commands::get_run(bench.context(), run.id));
    EXPECT_EQ(written.config.client.client_id, "edited") << "the copy is what was written";
    EXPECT_EQ(written.config.endpoints.token_endpoint, "https://other.test/token");

    // From a run read back from disk: its configuration as written, with the
    // setup's values where the file holds masks.
    ASSERT_EQ(must(commands::get_run(bench.context(), earlier.id)).config.client.extra_token.at(0).value, mask::hidden);
    // The earlier run is now known only from its file, where "hunter2" is a mask. The new run
    // keeps the edited client id from that file but takes the token parameters' real values from
    // the store.
    auto from_disk = must(commands::create_run(bench.context(), setup_id, earlier.id));
    EXPECT_EQ(from_disk.number, 3u);
    EXPECT_TRUE(from_disk.live);
    EXPECT_EQ(from_disk.config.client.client_id, "edited");
    EXPECT_EQ(from_disk.config.client.extra_token, stored_run_config().client.extra_token);
}

TEST_F(RunCommands, CreateRunFromAMissingRunCreatesNothing) {
    EXPECT_EQ(failure_of(commands::create_run(bench.context(), setup_id, "missing")),
              std::pair(ErrorCode::NotFound, std::string("no run with id missing")));
    // Still 0: the earlier run is looked up before a number is taken, so a failed lookup leaves no
    // gap in the numbering. The run directory is not created either.
    EXPECT_EQ(stored_setup().next_run_number, 0u);
    EXPECT_TRUE(must(commands::list_runs(bench.context(), setup_id)).empty());
    EXPECT_FALSE(fs::exists(run_dir()));
}

TEST_F(RunCommands, CreateRunWhoseWriteFailsSpendsTheNumberAndLeavesNoRun) {
    auto earlier = new_run();
    model::RunConfig big = earlier.config;
    // A scope of 200,000 characters makes any file holding this configuration larger than the
    // limit of 100,000 set below. It is saved before the limit applies, so only the copy's write
    // fails.
    big.client.scope = std::string(200'000, 's');
    must(commands::update_run_config(bench.context(), earlier.id, big));
    {
        // The limit has a scope of its own, so that the last new_run of this test can write again.
        FileSizeLimit limit(100'000);
        EXPECT_EQ(failure_of(commands::create_run(bench.context(), setup_id, earlier.id)).first, ErrorCode::Failed);
    }
    // The new run is written once, whole: no run made from the setup stands
    // in for the one that was asked for.
    auto listed = must(commands::list_runs(bench.context(), setup_id));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, earlier.id);
    // The exact directory listing also shows that the failed write left no temporary file behind.
    EXPECT_EQ(entries(run_dir()), std::vector<std::string>{earlier.id + ".json"});
    EXPECT_EQ(stored_setup().next_run_number, 2u) << "the number was spent before the write";
    // Run 1 is the earlier one and 2 was lost with the failed write, so the next run is 3. Numbers
    // may have gaps but are not given out twice.
    EXPECT_EQ(new_run().number, 3u);
}

// Every write of a run file ends in the rename of its temporary file onto the
// run file's name: the renames onto one name are the writes of that file.
// (The renames away are watched too: inotify folds repeats of one event that
// follow each other unread into one.)
class RenameCounter {
public:
    // The watch is on the directory, which must therefore exist already: a test creates a run
    // before it starts a counter. The descriptor is non-blocking so that renames() can stop when
    // the queue is empty instead of waiting for another event.
    explicit RenameCounter(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify: " + error::os_error_text(errno));
    }
    ~RenameCounter() { ::close(fd_); }
    // Each counter owns its descriptor and closes it once; a copy would close the same number a
    // second time.
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;

    // The renames onto each name since the counter started.
    std::map<std::string, int> renames() const {
        std::map<std::string, int> counted;
        // The kernel fills this buffer with event records that are read in place through a cast
        // pointer, hence the alignment of inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // With nothing left to read, the non-blocking read returns -1, which is the normal way
            // out of the loop.
            if (got <= 0) return counted;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events for names moved away are read but not counted; they are there only to
                // separate repeated renames onto one name.
                if ((event->mask & IN_MOVED_TO) && event->len > 0) ++counted[event->name];
                // Records vary in size: len counts the name with its padding, after a fixed
                // header. With a header of 16 bytes and a len of 48, the next record starts 64
                // bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

TEST_F(RunCommands, ANewRunIsWrittenOnceFreshAndFromAnEarlierRun) {
    // Creates the run directory that the counters watch, and serves as the source of the copies
    // below.
    auto earlier = new_run();
    {
        RenameCounter counter(run_dir());
        auto fresh = new_run();
        // Comparing the whole map shows both that the new file was written exactly once and that
        // no other run file was rewritten.
        EXPECT_EQ(counter.renames(), (std::map<std::string, int>{{fresh.id + ".json", 1}}));
    }
    {
        RenameCounter counter(run_dir());
        auto from_live = must(commands::create_run(bench.context(), setup_id, earlier.id));
        EXPECT_EQ(counter.renames(), (std::map<std::string, int>{{from_live.id + ".json", 1}}));
    }
    // From here on the source is read back from disk, so its masks have to be filled in from the
    // store. That must happen before the single write, not in a second one.
    bench.restart();
    {
        RenameCounter counter(run_dir());
        auto from_disk = must(commands::create_run(bench.context(), setup_id, earlier.id));
        EXPECT_EQ(counter.renames(), (std::map<std::string, int>{{from_disk.id + ".json", 1}}));
    }
}

TEST_F(RunCommands, GetRunAnswersLiveRunsAndRunsReadBackFromDisk) {
    auto run = new_run();
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)), run);
    bench.restart();
    auto read = must(commands::get_run(bench.context(), run.id));
    // Only the restart changed this: the same id now answers with the record from disk, which is
    // marked as not live and has its secrets masked.
    EXPECT_FALSE(read.live);
    EXPECT_EQ(read.id, run.id);
    EXPECT_EQ(read.config.client.extra_token.at(0).value, mask::hidden);
    EXPECT_EQ(failure_of(commands::get_run(bench.context(), "nope")),
              std::pair(ErrorCode::NotFound, std::string("no run with id nope")));
    // An id that contains a path is answered like an unknown one.
    EXPECT_EQ(failure_of(commands::get_run(bench.context(), "../" + run.id)).first, ErrorCode::NotFound);
}

TEST_F(RunCommands, DeleteRunForgetsTheRunAndRemovesItsFiles) {
    auto kept = new_run();
    auto run = new_run();
    // Storing raw events gives this run a second file, so the directory holds three: one for the
    // kept run and two for this one. Deleting the run must remove both of its files.
    in_store([&](store::Store& s) {
        return s.put_raw_events(run, model::StepKey::Authorize, {Json{{"method", "x"}}});
    });
    ASSERT_EQ(entries(run_dir()).size(), 3u);

    EXPECT_TRUE(commands::delete_run(bench.context(), run.id));
    EXPECT_EQ(entries(run_dir()), std::vector<std::string>{kept.id + ".json"});
    EXPECT_EQ(failure_of(commands::get_run(bench.context(), run.id)).first, ErrorCode::NotFound);
    // A second delete is an error and not a silent success.
    EXPECT_EQ(failure_of(commands::delete_run(bench.context(), run.id)),
              std::pair(ErrorCode::NotFound, "no run with id " + run.id));

    bench.restart();
    EXPECT_TRUE(commands::delete_run(bench.context(), kept.id)) << "a run read back from disk can be deleted";
    EXPECT_TRUE(entries(run_dir()).empty());
    EXPECT_TRUE(must(commands::list_runs(bench.context(), setup_id)).empty());
}

TEST_F(RunCommands, ARunReadBackFromDiskIsNotLiveForChangesAndStaysAsItWas) {
    auto run = new_run();
    bench.restart();
    // Each command that continues a run, over a run id.
    using Attempt = std::function<std::pair<ErrorCode, std::string>(const std::string&)>;
    // The commands answer with different types, so each entry passes its result through failure_of
    // to fit one signature. The config and values sent are those of the run while it was live, so
    // it is the run's state that gets refused, not the argument.
    const std::vector<std::pair<const char*, Attempt>> changes = {
        {"update_run_config",
         [&](auto& id) { return failure_of(commands::update_run_config(bench.context(), id, run.config)); }},
        {"update_run_values",
         [&](auto& id) { return failure_of(commands::update_run_values(bench.context(), id, run.values)); }},
        {"regenerate_value",
         [&](auto& id) { return failure_of(commands::regenerate_value(bench.context(), id, "state")); }},
        {"step_request",
         [&](auto& id) { return failure_of(commands::step_request(bench.context(), id, model::StepKey::Authorize)); }},
    };
    // Taken after the restart and over the whole data root, so a write to any file there by a
    // refused command would show.
    const auto before = snapshot(bench.root());
    for (const auto& [name, attempt] : changes) {
        // The two errors are kept apart: NotLive for a run that exists but cannot be continued,
        // NotFound for an id that names no run.
        EXPECT_EQ(attempt(run.id), std::pair(ErrorCode::NotLive, not_live_text)) << name;
        EXPECT_EQ(attempt("nope"), std::pair(ErrorCode::NotFound, std::string("no run with id nope"))) << name;
    }
    EXPECT_EQ(snapshot(bench.root()), before);
    EXPECT_FALSE(must(commands::get_run(bench.context(), run.id)).live);
}

TEST_F(RunCommands, UpdateRunConfigReevaluatesTheConfigureStepAndWritesTheRun) {
    auto run = new_run();
    ASSERT_EQ(run.steps.at(0).status, StepStatus::Ok);
    model::RunConfig cleared = run.config;
    // An empty client id is a problem for validation, so re-evaluating takes the step from Ok back
    // to Pending.
    cleared.client.client_id = "";
    auto changed = must(commands::update_run_config(bench.context(), run.id, cleared));
    EXPECT_EQ(changed.config, cleared);
    EXPECT_EQ(changed.steps.at(0).status, StepStatus::Pending);

    // The problem is still there, but with validation ignored the step is Ok and its single check
    // is a warning.
    cleared.ignore_validation = true;
    changed = must(commands::update_run_config(bench.context(), run.id, cleared));
    EXPECT_EQ(changed.steps.at(0).status, StepStatus::Ok);
    ASSERT_EQ(changed.steps.at(0).checks.size(), 1u);
    EXPECT_EQ(changed.steps.at(0).checks[0].status, model::CheckStatus::Warn);

    bench.restart();
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)).config.client.client_id, "");
}

TEST_F(RunCommands, UpdateRunValuesTakesThemAsSentAndLeavesTheConfigureStep) {
    auto run = new_run();
    // A configuration with a problem under an "ok" step: only re-evaluating
    // would change the step.
    run.config.client.client_id = "";
    // Storing the run directly skips the evaluation that update_run_config does, which is how the
    // mismatched step survives to this point.
    in_store([&](store::Store& s) { return s.put_run(run); });

    // Empty and very short values are accepted as they are; nothing is filled in or rejected.
    model::RunValues values{"my-state", "", "v"};
    auto changed = must(commands::update_run_values(bench.context(), run.id, values));
    EXPECT_EQ(changed.values, values);
    EXPECT_EQ(changed.steps, run.steps);
    bench.restart();
    // These values come back from the file unmasked, unlike the secret token parameters.
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)).values, values);
}

TEST_F(RunCommands, AFailedWriteLeavesTheRunAsItWas) {
    auto run = new_run();
    const std::string before = read_file(run_file(run.id));
    {
        // A state of 200,000 characters cannot fit in a file limited to 100,000, so the write
        // fails.
        FileSizeLimit limit(100'000);
        model::RunValues huge{std::string(200'000, 'x'), "", ""};
        EXPECT_EQ(failure_of(commands::update_run_values(bench.context(), run.id, huge)).first, ErrorCode::Failed);
    }
    // The copy in memory and the file must both be unchanged: the live run may take on the new
    // values only once they are written, or the two would disagree.
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)), run);
    EXPECT_EQ(read_file(run_file(run.id)), before);
}

// One case: the name as the command takes it, the field it should change, and the length of a
// freshly drawn value.
struct Regenerated {
    const char* name;
    std::string model::RunValues::*field;
    std::size_t length;
};

TEST_F(RunCommands, RegenerateValueDrawsTheNamedValueOnly) {
    for (const auto& [name, field, length] :
         {Regenerated{"state", &model::RunValues::state, 22}, Regenerated{"nonce", &model::RunValues::nonce, 22},
          Regenerated{"code_verifier", &model::RunValues::code_verifier, 43}}) {
        auto run = new_run();
        auto changed = must(commands::regenerate_value(bench.context(), run.id, name));
        EXPECT_NE(changed.values.*field, run.values.*field) << name;
        EXPECT_EQ((changed.values.*field).size(), length) << name;
        // Takes the old values and puts in only the newly drawn one, so equality proves that the
        // other two fields were left alone.
        model::RunValues expected = run.values;
        expected.*field = changed.values.*field;
        EXPECT_EQ(changed.values, expected) << name << ": the other values stay";
        EXPECT_EQ(must(commands::get_run(bench.context(), run.id)).values, expected) << name;
    }
}

TEST_F(RunCommands, RegenerateValueRefusesOtherNamesAndChangesNothing) {
    auto run = new_run();
    // Names must match exactly: another case, a hyphen for the underscore, an empty name and a
    // trailing space are each refused. The message quotes the name, which makes the space visible.
    for (const char* name : {"State", "code-verifier", "", "state "}) {
        EXPECT_EQ(failure_of(commands::regenerate_value(bench.context(), run.id, name)),
                  std::pair(ErrorCode::InvalidInput, "\"" + std::string(name) + "\" is not a value a run makes up"));
    }
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)), run);
}

TEST_F(RunCommands, StepRequestAnswersWhatTheWorkflowWouldSendAndWritesNothing) {
    auto run = new_run();
    const auto before = snapshot(bench.root());
    auto authorize = must(commands::step_request(bench.context(), run.id, model::StepKey::Authorize));
    ASSERT_EQ(authorize.state_name(), "ready");
    // The first alternative of the state is the ready one, which carries the request. Asserting
    // the state name beforehand keeps this get from throwing.
    EXPECT_EQ(std::get<0>(authorize.state).request.url, "https://idp.test/authorize");
    auto token = must(commands::step_request(bench.context(), run.id, model::StepKey::Token));
    // A new run has no authorization code yet, so the token request cannot be built. The answer
    // names what is missing and the step it comes from, 2.
    EXPECT_EQ(token, model::StepRequest::waiting("the code", 2));
    EXPECT_EQ(snapshot(bench.root()), before);
    EXPECT_EQ(must(commands::get_run(bench.context(), run.id)), run);

    // Without its endpoint the authorize request is blocked, not waiting: no earlier step could
    // supply it, only a change to the configuration.
    model::RunConfig cleared = run.config;
    cleared.endpoints.authorization_endpoint = "";
    must(commands::update_run_config(bench.context(), run.id, cleared));
    EXPECT_EQ(must(commands::step_request(bench.context(), run.id, model::StepKey::Authorize)).state_name(), "blocked");
}

TEST_F(RunCommands, SaveRunConfigIntoTheProjectMakesTheRunsSettingsShared) {
    in_store([&](store::Store& s) {
        // The overrides are set before the run is created, so the run's configuration has them
        // resolved in and the save has to carry them into the shared settings.
        return s.update_setup(setup_id, [](model::Setup& setup) {
            setup.overrides.scope = "openid";
            setup.overrides.pkce = false;
        });
    });
    // Remembered to check that a parameter already stored keeps its id through the save, while the
    // one added in the run is given an id of its own.
    const auto prompt_id = stored_project().settings.extra_authorize.at(0).id;
    auto run = new_run();
    model::RunConfig edited = run.config;
    edited.client.client_id = "edited";
    edited.client.extra_authorize.push_back(model::Param::make("ui_locales", "de"));
    edited.endpoints.token_endpoint = "https://other.test/token";
    edited.ignore_validation = true;
    must(commands::update_run_config(bench.context(), run.id, edited));
    // The secret lives in the session, not in the store's record, so has_client_secret can be true
    // in the answer only if the session was consulted.
    must(bench.session([&](state::Session& session) -> AppResult<Unit> {
        session.set_client_secret(model::Holder::project(project_id), crypto::SecretString("s3cret"));
        return Unit{};
    }));

    auto project = must(commands::save_run_config(bench.context(), run.id, model::SaveTarget::Project));
    EXPECT_TRUE(project.has_client_secret) << "the answer passed through seen";
    EXPECT_EQ(project.config.token_endpoint, "https://other.test/token");
    EXPECT_EQ(project.settings.client_id, "edited");
    EXPECT_EQ(project.settings.scope, "openid");
    EXPECT_EQ(project.settings.pkce, false) << "the run's option, from the setup's override";
    ASSERT_EQ(project.settings.extra_authorize.size(), 2u);
    EXPECT_EQ(project.settings.extra_authorize[0].id, prompt_id);
    EXPECT_EQ(project.settings.extra_authorize[1].name, "ui_locales");
    EXPECT_FALSE(project.settings.extra_authorize[1].id.empty());
    const auto& setup = project.setups.at(0);
    // The run's values are now the shared ones, so keeping the setup's old overrides would only
    // repeat them.
    EXPECT_EQ(setup.overrides, model::ClientOverrides{}) << "the setup overrides nothing";
    // The validation flag goes to the setup even when the target is the project.
    EXPECT_TRUE(setup.ignore_validation);
    bench.restart();
    EXPECT_EQ(stored_project().settings, project.settings);
}

TEST_F(RunCommands, SaveRunConfigIntoTheSetupLeavesTheSharedSettings) {
    auto run = new_run();
    const auto shared = stored_project().settings;
    model::RunConfig edited = run.config;
    edited.client.client_id = "edited";
    // Removes the first shared token parameter, password, from the run only.
    edited.client.extra_token.erase(edited.client.extra_token.begin());
    edited.endpoints.issuer = "https://other.test";
    must(commands::update_run_config(bench.context(), run.id, edited));

    auto project = must(commands::save_run_config(bench.context(), run.id, model::SaveTarget::Setup));
    EXPECT_EQ(project.settings, shared);
    // Endpoints are saved in the project for this target too; only client settings become
    // overrides.
    EXPECT_EQ(project.config.issuer, "https://other.test");
    const auto& overrides = project.setups.at(0).overrides;
    EXPECT_EQ(overrides.client_id, "edited");
    // A field equal to the shared setting gives no override, so the setup keeps following later
    // changes to it.
    EXPECT_EQ(overrides.scope, std::nullopt);
    // A shared parameter missing from the run is recorded as disabled by its id; the shared list
    // itself keeps it.
    EXPECT_EQ(overrides.extra_token.disabled, std::vector<std::string>{shared.extra_token.at(0).id});
    EXPECT_EQ(project.setups.at(0).ignore_validation, false);
    EXPECT_EQ(failure_of(commands::save_run_config(bench.context(), "nope", model::SaveTarget::Setup)),
              std::pair(ErrorCode::NotFound, std::string("no run with id nope")));
}

TEST_F(RunCommands, SavingARunReadBackFromDiskKeepsTheStoredSecretValues) {
    const auto shared = stored_project().settings;
    auto run = new_run();
    bench.restart();
    // Only the secret part of the URL is replaced, so the save has to recognise a mask inside a
    // longer value, not just a value that is all mask.
    ASSERT_EQ(must(commands::get_run(bench.context(), run.id)).config.client.extra_token.at(1).value,
              "https://app.test/?access_token=" + std::string(mask::hidden));

    // For either target, masks are matched with the stored values before comparing. Nothing then
    // differs, so no overrides appear and the shared settings stay equal. Taken literally, the
    // masks would count as edits and overwrite the real secrets.
    for (auto target : {model::SaveTarget::Setup, model::SaveTarget::Project}) {
        auto project = must(commands::save_run_config(bench.context(), run.id, target));
        EXPECT_EQ(project.settings, shared);
        EXPECT_EQ(project.setups.at(0).overrides, model::ClientOverrides{});
        EXPECT_EQ(read_file(bench.root() / "projects.json").find(mask::hidden), std::string::npos);
    }
}

TEST_F(RunCommands, AMaskWithNothingStoredBehindItStaysTheRunsValue) {
    auto run = new_run();
    model::RunConfig edited = run.config;
    // This parameter exists in the run alone, so after the restart the store has no value from
    // which its mask could be filled in.
    edited.client.extra_token.push_back(model::Param::make("client_assertion", "eyJ"));
    must(commands::update_run_config(bench.context(), run.id, edited));
    bench.restart();
    auto project = must(commands::save_run_config(bench.context(), run.id, model::SaveTarget::Setup));
    const auto& added = project.setups.at(0).overrides.extra_token.added;
    ASSERT_EQ(added.size(), 1u);
    // The parameter is still saved as an addition, with the mask as its literal value; the save
    // neither fails nor drops it.
    EXPECT_EQ(added[0].value, mask::hidden);
}

TEST_F(RunCommands, SaveRunConfigAnswersTheLockErrorWhenOnlyTheSessionLockIsBroken) {
    auto run = new_run();
    model::RunConfig edited = run.config;
    edited.client.client_id = "edited";
    must(commands::update_run_config(bench.context(), run.id, edited));
    // An exception leaving the callback breaks the session lock for later calls, while the store
    // lock stays usable.
    EXPECT_THROW((void)bench.session([](state::Session&) -> AppResult<Unit> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // The command saves to the store first and needs the session only to complete its answer. The
    // caller therefore gets an error although the change was made.
    EXPECT_EQ(failure_of(commands::save_run_config(bench.context(), run.id, model::SaveTarget::Setup)),
              std::pair(ErrorCode::Failed, state::lock_error().message));
    EXPECT_EQ(stored_setup().overrides.client_id, "edited") << "the change was made and saved";
}

TEST_F(RunCommands, EveryRunCommandAnswersTheLockErrorWhenTheStoreLockIsBroken) {
    auto run = new_run();
    // Breaks the store lock in the same way. The run has to be created beforehand, since nothing
    // can be stored afterwards.
    EXPECT_THROW((void)bench.store([](store::Store&) -> AppResult<Unit> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    auto& dispatcher = bench.dispatcher();
    // Called by name with JSON arguments, as a caller of the dispatcher would. The arguments have
    // to be readable, or the answer would be an argument failure instead of the lock error.
    const std::vector<std::pair<const char*, Json>> calls = {
        {"list_runs", {{"setupId", setup_id}}},
        {"create_run", {{"setupId", setup_id}, {"fromRun", nullptr}}},
        {"get_run", {{"runId", run.id}}},
        {"delete_run", {{"runId", run.id}}},
        {"update_run_config", {{"runId", run.id}, {"config", Json::object()}}},
        {"update_run_values", {{"runId", run.id}, {"values", Json::object()}}},
        {"regenerate_value", {{"runId", run.id}, {"name", "state"}}},
        {"save_run_config", {{"runId", run.id}, {"target", "project"}}},
        {"step_request", {{"runId", run.id}, {"step", "authorize"}}},
    };
    for (const auto& [name, args] : calls) {
        std::optional<commands::Answer> answer;
        // The callback writes to a local variable, and the next check expects it to be filled by
        // the time invoke returns.
        ASSERT_TRUE(dispatcher.invoke(name, args, [&](commands::Answer given) { answer = given; }));
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(*answer, commands::Answer::failure(state::lock_error())) << name;
    }
    // The calls included delete_run, which must not remove the file when it cannot reach the
    // store.
    EXPECT_TRUE(fs::exists(run_file(run.id)));
}

TEST_F(RunCommands, TheRepliesAreTheRecordsCompactJson) {
    auto run = new_run();
    auto& dispatcher = bench.dispatcher();
    // Returns the reply to one call. If none was given, a default Answer stands in, so the
    // comparison fails instead of reading an empty optional.
    auto answer = [&](const char* name, Json args) {
        std::optional<commands::Answer> given;
        EXPECT_TRUE(dispatcher.invoke(name, std::move(args), [&](commands::Answer a) { given = a; }));
        return given.value_or(commands::Answer{});
    };
    EXPECT_EQ(answer("get_run", {{"runId", run.id}}), commands::Answer::result(commands::reply::result(run)));
    EXPECT_EQ(answer("step_request", {{"runId", run.id}, {"step", "token"}}),
              commands::Answer::result(R"({"state":"waiting","what":"the code","step":2})"));
    // A command with nothing to return still replies, with the JSON text null.
    EXPECT_EQ(answer("delete_run", {{"runId", run.id}}), commands::Answer::result("null"));
}

}  // namespace
