// The store against what only another process can do to it: a writer that
// keeps saving projects and 2 MB runs and is killed at random moments, and a
// disk that fills up (a tmpfs in a private mount namespace). Both run
// tests/helpers/store_helper.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child.hpp"
#include "command.hpp"
#include "files/read.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "store_generations.hpp"
#include "temp_dir.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
namespace gen = test_store_generations;

using test_files::TempDir;

using test_store::entries;
using test_store::read_file;

// The write numbers that a file may hold after a kill: the last one of its
// kind that finished (or, when none did in this round, what it held before),
// or the one in flight when it is of this kind.
std::set<std::uint64_t> allowed(std::uint64_t floor, const std::vector<std::uint64_t>& finished,
                                std::uint64_t in_flight, bool of_kind(std::uint64_t, std::uint64_t),
                                std::uint64_t kind) {
    // The numbers in finished rise, so the last match is the newest write of this kind. With floor
    // 7, finished {8, 9}, 10 in flight and a kind that takes every number, the answer is {9, 10};
    // when no number matches it is {7}, so an untouched file must hold what it held.
    std::uint64_t last = floor;
    for (auto n : finished)
        if (of_kind(n, kind)) last = n;
    std::set<std::uint64_t> out{last};
    if (of_kind(in_flight, kind)) out.insert(in_flight);
    return out;
}

// projects.json may change with any write number, whichever slot that number belongs to, so both
// arguments are ignored; they are there to fit the of_kind parameter.
bool any_write(std::uint64_t, std::uint64_t) { return true; }
bool slot_write(std::uint64_t n, std::uint64_t slot) { return gen::slot_of(n) == slot; }

// Each of the 100 rounds starts a writer, kills it, checks the files and carries the numbers it
// found into the next round. The directory is not reset in between, so a writer also has to cope
// with what the kill before it left.
TEST(StoreCrash, AWriterKilledAnywhereLeavesWholeFilesOfFinishedStatesAndOnlyTemporaryFiles) {
    TempDir tmp;
    const fs::path& root = tmp.path();
    std::string project_id, setup_id;
    {
        // The enclosing block ends this store before the first writer starts, so its copy in
        // memory does not outlive the state it was read from.
        auto store = store::Store::open(root, workflows::new_setup);
        ASSERT_TRUE(store);
        auto project = store->create_project("Crash");
        ASSERT_TRUE(project);
        project_id = project->id;
        setup_id = project->setups[0].id;
        // Marks the project as write 0, the value project_floor starts from.
        ASSERT_TRUE(store->update_project(project_id, [](model::Project& p) { gen::change_project(p, 0); }));
        for (std::uint64_t slot = 0; slot < gen::slots; ++slot) {
            // Slot s starts at write number s - 3 + 3 = s, all before the first kill.
            const auto run = gen::run_of(project_id, setup_id, slot);
            ASSERT_TRUE(store->put_run(run));
            ASSERT_TRUE(store->put_raw_events(run, model::StepKey::Authorize, gen::events_of(slot)));
        }
    }
    const fs::path run_dir = root / "runs" / project_id;
    // A temporary file has the name of its target with a dot before it and .tmp after it. A name
    // outside these sets fails the round.
    std::set<std::string> allowed_root{"projects.json", ".projects.json.tmp", "runs"};
    std::set<std::string> allowed_runs;
    for (std::uint64_t slot = 0; slot < gen::slots; ++slot)
        for (std::string name : {gen::slot_id(slot) + ".json", gen::slot_id(slot) + ".authorize.events.json"}) {
            allowed_runs.insert(name);
            allowed_runs.insert("." + name + ".tmp");
        }

    // The seed goes into the failure messages so that the same pauses can be drawn again. Where a
    // kill lands still depends on scheduling.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_us(0, 60'000);

    // The setup used the numbers 0 to slots - 1, so the first writer is given slots - 1 and must
    // report slots first.
    std::uint64_t last = gen::slots - 1;
    std::uint64_t project_floor = 0;
    // Run and events files have floors of their own because they are written separately: a kill
    // between the two can leave one at the new number and the other at the old one.
    std::map<std::uint64_t, std::uint64_t> run_floor, events_floor;
    for (std::uint64_t slot = 0; slot < gen::slots; ++slot) run_floor[slot] = events_floor[slot] = slot;
    int temporary_left = 0;

    for (int kill_number = 1; kill_number <= 100; ++kill_number) {
        SCOPED_TRACE("kill " + std::to_string(kill_number) + " after write " + std::to_string(last));
        const auto finished = testing_support::kill_amid_writes(
            testing_support::start_child({QUORVELLE_STORE_HELPER, "churn", root.string(), std::to_string(last)}),
            std::chrono::microseconds(pause_us(random)), last + 1);
        // An empty answer has already been recorded as a failure, and back() below needs an
        // element.
        ASSERT_FALSE(finished.empty());
        // The writer counts up one by one, so only the next number can have reached the disk
        // unreported, half done or done but not yet printed: after 12 that is 13.
        const std::uint64_t in_flight = finished.back() + 1;

        // Nothing but the store's files and temporary files of them.
        for (const auto& name : entries(root)) ASSERT_TRUE(allowed_root.count(name)) << "left behind: " << name;
        ASSERT_EQ(entries(root / "runs"), std::vector<std::string>{project_id});
        for (const auto& name : entries(run_dir)) {
            ASSERT_TRUE(allowed_runs.count(name)) << "left behind: " << name;
            // Counted but not required, since a kill between two writes leaves no temporary file.
            if (name.front() == '.') ++temporary_left;
        }
        if (fs::exists(root / ".projects.json.tmp")) ++temporary_left;

        // The store opens, and every file is the whole of a state written before.
        auto store = store::Store::open(root, workflows::new_setup);
        // A new store in each round takes its state from disk, and it goes out of scope before the
        // next writer starts.
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_EQ(store->projects().size(), 1u);
        auto project_generation = gen::project_generation(store->projects()[0]);
        ASSERT_TRUE(project_generation) << "projects.json is not a state the writer made";
        ASSERT_TRUE(allowed(project_floor, finished, in_flight, any_write, 0).count(*project_generation))
            << "projects.json holds write " << *project_generation;
        std::uint64_t newest = *project_generation;
        // The floor is what was found, not finished.back(): if 13 was in flight and landed, a
        // later round must not show 12 again.
        project_floor = *project_generation;

        // Rewriting a slot replaces its run, so the index stays at one run per slot however many
        // writes there were.
        ASSERT_EQ(store->index().size(), gen::slots);
        for (std::uint64_t slot = 0; slot < gen::slots; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            const std::string id = gen::slot_id(slot);
            auto run = store->run(id);
            ASSERT_TRUE(run) << run.error().message;
            ASSERT_FALSE(run->live);
            const std::uint64_t run_generation = run->number;
            ASSERT_TRUE(allowed(run_floor[slot], finished, in_flight, slot_write, slot).count(run_generation))
                << "the run file holds write " << run_generation;
            // The right number could also stand in a half-written file, so the bytes are compared
            // with the full file built for that number.
            ASSERT_EQ(read_file(run_dir / (id + ".json")), gen::run_file(project_id, setup_id, run_generation));

            auto events = json::parse(read_file(run_dir / (id + ".authorize.events.json")));
            ASSERT_TRUE(events) << events.error().text();
            // The first event's generation picks the expected file; the byte comparison below then
            // covers the rest.
            const std::uint64_t events_generation = (*events)[0]["generation"].get<std::uint64_t>();
            ASSERT_TRUE(allowed(events_floor[slot], finished, in_flight, slot_write, slot).count(events_generation))
                << "the events file holds write " << events_generation;
            ASSERT_EQ(read_file(run_dir / (id + ".authorize.events.json")), gen::events_file(events_generation));
            run_floor[slot] = run_generation;
            events_floor[slot] = events_generation;
            // The next writer continues after the highest number found in any file. With 12
            // reported and 13 in flight, a run file holding 13 makes the next write 14; if nothing
            // of 13 landed, projects.json still holds 12 and 13 is used again.
            newest = std::max({newest, run_generation, events_generation});
        }
        last = newest;
    }
    RecordProperty("kills_that_left_a_temporary_file", temporary_left);
    RecordProperty("writes", static_cast<int>(last));
}

// The helper carries out the steps and prints their results; the test compares the whole
// transcript, so a changed order fails as well as a changed result.
TEST(StoreDiskFull, WritesFailKeepingTheOldFilesAndMemoryAheadUntilSpaceIsFreed) {
    TempDir tmp;
    auto run = testing_support::run_command({QUORVELLE_STORE_HELPER, "disk-full", tmp.path().string()});
    ASSERT_TRUE(run.error.empty()) << run.error;
    // The helper exits with 77 when it cannot set up the tmpfs, which skips the test; any other
    // nonzero code fails it below.
    if (run.exit_code == 77)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root or CAP_SYS_ADMIN): " << run.out;
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // 28 is ENOSPC on Linux, expected after each of the five failed writes.
    const std::string full = ": No space left on device (os error 28)";
    // The failed rename and the failed new setup stay in memory (Renamed, 2 setups), while a store
    // opened on the same files still reads Acme with 1 setup. The failed put leaves the previous
    // run in memory. Once space is freed, a save brings the disk to Renamed with 2 setups.
    EXPECT_EQ(run.out,
              "filler: full\n"
              "rename: could not write \"DIR/.projects.json.tmp\"" +
                  full +
                  "\n"
                  "create setup: could not write \"DIR/.projects.json.tmp\"" +
                  full +
                  "\n"
                  "put run: could not write \"DIR/runs/<project>/.<run>.json.tmp\"" +
                  full +
                  "\n"
                  "events: could not write \"DIR/runs/<project>/.<run>.authorize.events.json.tmp\"" +
                  full +
                  "\n"
                  "another run: could not write \"DIR/.projects.json.tmp\"" +
                  full +
                  "\n"
                  "in memory: name=Renamed setups=2 next_run_number=2, runs 1\n"
                  "run in memory: previous\n"
                  "files: unchanged\n"
                  "open when full: name=Acme setups=1 next_run_number=1\n"
                  "entries: filler projects.json runs/ runs/<project>/ runs/<project>/<run>.authorize.events.json "
                  "runs/<project>/<run>.json\n"
                  "save after freeing: ok\n"
                  "put run after freeing: ok\n"
                  "on disk: name=Renamed setups=2 next_run_number=2\n"
                  "run on disk: changed\n"
                  "entries: projects.json runs/ runs/<project>/ runs/<project>/<run>.authorize.events.json "
                  "runs/<project>/<run>.json\n");
    // The tmpfs lived only in the helper's namespace.
    EXPECT_TRUE(entries(tmp.path()).empty());
}

}  // namespace
