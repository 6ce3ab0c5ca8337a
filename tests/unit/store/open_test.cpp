// Opening the store: projects.json as found (missing, foreign, corrupt, cut
// off), the run index over whatever lies in the run directories, and that
// opening never changes a file. Saving projects.json.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "run_fixture.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace test_store;
using error::ErrorCode;

// Writes files into a temporary root, opens a store::Store on it, and compares projects, index and
// error texts with what was written. Only a damaged or foreign projects.json stops the opening; a
// run file that cannot be used is left out of the index. Tests take a snapshot before opening and
// compare it afterwards to prove that nothing on disk changed. The constant below is the exact
// text of a first save, with two-space indentation and no newline at the end.
constexpr const char* empty_contents = "{\n  \"schema_version\": 3,\n  \"projects\": []\n}";

// The path is relative to the fixtures directory, which the build supplies as a macro.
std::string fixture(const std::string& name) { return read_file(fs::path(QUORVELLE_FIXTURES) / name); }

// A run file as the store writes it, for run `id` of setup `setup`.
std::string run_file(const std::string& id, const std::string& setup = "setup-a", std::uint32_t number = 1) {
    model::Run run = test_runs::run_of(model::WorkflowId::AuthorizationCode);
    // Version 3 is the one the store accepts; tests that need a foreign file replace this number
    // in the finished text.
    run.schema_version = 3;
    run.id = id;
    run.project_id = "project-a";
    run.setup_id = setup;
    run.number = number;
    return json::to_pretty(mask::for_disk(run));
}

// projects.json with one project "project-a" holding setup "setup-a".
std::string one_project() {
    model::Project project;
    project.id = "project-a";
    project.name = "Acme";
    model::Setup setup;
    setup.id = "setup-a";
    setup.name = "Login";
    project.setups.push_back(setup);
    // The version is left at the default of Contents, which has to be the one the store accepts,
    // or every test that opens this file would stop there.
    store::Contents contents;
    contents.projects.push_back(project);
    return json::to_pretty(contents);
}

TEST(StoreOpen, AnEmptyRootOpensEmptyAndWritesNothingUntilTheFirstSave) {
    TempDir root;
    auto store = open_ok(root.path());
    EXPECT_TRUE(store.projects().empty());
    EXPECT_TRUE(store.index().empty());
    EXPECT_TRUE(store.live().empty());
    EXPECT_EQ(store.root(), root.path());
    // Opening leaves no trace: neither projects.json nor a runs directory is created.
    EXPECT_TRUE(entries(root.path()).empty());

    ASSERT_EQ(message_of(store.save()), "ok");
    EXPECT_EQ(read_file(root / "projects.json"), empty_contents);
    // After the save there is one entry, so no temporary file is left beside it.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"projects.json"});
}

TEST(StoreOpen, ReadsTheProjectsInFileOrderAndSavesThemBackByteForByte) {
    TempDir root;
    const std::string pretty = fixture("store/projects.json");
    // The fixture is parsed separately, so the store's projects are compared with an independent
    // reading of the same text.
    auto contents = json::read_text<store::Contents>(pretty);
    ASSERT_TRUE(contents) << contents.error().text();
    put_file(root / "projects.json", pretty);

    auto store = open_ok(root.path());
    EXPECT_EQ(store.projects(), contents->projects);
    ASSERT_EQ(message_of(store.save()), "ok");
    // This holds only while the fixture is laid out exactly as the writer prints it; an edit with
    // other spacing would fail here.
    EXPECT_EQ(read_file(root / "projects.json"), pretty);
}

TEST(StoreOpen, IgnoresUnknownKeysAndTheNextSaveDropsThem) {
    TempDir root;
    // Unknown keys sit at the top level, with nested content, and inside a project, so both levels
    // are covered.
    put_file(
        root / "projects.json",
        R"({"note": {"deep": [1, 2]}, "schema_version": 3, "projects": [{"id": "p", "name": "A", "colour": "red"}]})");
    auto store = open_ok(root.path());
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0].name, "A");
    ASSERT_EQ(message_of(store.save()), "ok");
    const std::string saved = read_file(root / "projects.json");
    EXPECT_EQ(saved.find("note"), std::string::npos);
    EXPECT_EQ(saved.find("colour"), std::string::npos);
}

TEST(StoreOpen, ProjectsFileInAnotherFormatOrCorruptStopsTheStartAndChangesNothing) {
    struct Case {
        std::string bytes;
        std::string says;  // after the quoted path
    };
    // A document that parses but has no version, a null one or a number other than 3 is "in
    // another format", even if other fields are missing too. A version that is no u32 is corrupt:
    // 4294967296 is 2 to the power of 32, one more than fits. Once the version is 3, a missing,
    // repeated or mistyped field is corrupt as well. Columns count from 1 to the character where
    // reading stopped: in {"schema_version": 3} the closing brace is the 21st character.
    const std::vector<Case> cases{
        {"{}", " is in another format"},
        {R"({"schema_version": null, "projects": []})", " is in another format"},
        {R"({"schema_version": 2, "projects": [{"id": "p", "name": "Old"}]})", " is in another format"},
        {R"({"schema_version": 4, "projects": []})", " is in another format"},
        {R"([])", " is in another format"},
        {"", " is corrupt: EOF while parsing a value at line 1 column 0"},
        {"projects", " is corrupt: expected value at line 1 column 1"},
        {"{\"schema_version\": 3, \"projects\": [", " is corrupt: EOF while parsing a list at line 1 column 35"},
        {R"({"schema_version": 3})", " is corrupt: missing field `projects` at line 1 column 21"},
        {R"({"projects": []})", " is in another format"},
        {R"({"schema_version": 3, "schema_version": 3, "projects": []})",
         " is corrupt: duplicate field `schema_version` at line 1 column 38"},
        {R"({"schema_version": -3, "projects": []})",
         " is corrupt: invalid value: integer `-3`, expected u32 at line 1 column 21"},
        {R"({"schema_version": 4294967296, "projects": []})",
         " is corrupt: invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {R"({"schema_version": 3.0, "projects": []})",
         " is corrupt: invalid type: floating point `3.0`, expected u32 at line 1 column 22"},
        {R"({"schema_version": "3", "projects": []})",
         " is corrupt: invalid type: string \"3\", expected u32 at line 1 column 22"},
        {R"({"schema_version": 3, "projects": []} {})", " is corrupt: trailing characters at line 1 column 39"},
        {R"({"schema_version": 3, "projects": {}})",
         " is corrupt: invalid type: map, expected a sequence at line 1 column 35"},
        {R"({"schema_version": 3, "projects": [{"id": "p", "id": "q"}]})",
         " is corrupt: duplicate field `id` at line 1 column 51"},
        {R"({"schema_version": 3, "projects": [{"id": "p", "setups": [{"workflow": "implicit"}]}]})",
         " is corrupt: unknown variant `implicit`, expected one of `authorization_code`, `jwt_bearer`, "
         "`client_credentials` at line 1 column 81"},
        {R"({"schema_version": 3, "projects": [{"created_at": "yesterday"}]})",
         " is corrupt: invalid type: string \"yesterday\", expected i64 at line 1 column 61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempDir root;
        put_file(root / "projects.json", c.bytes);
        // A sound run file lies next to the bad projects file, so the snapshot also shows that the
        // run directories are left alone.
        put_file(root / "runs/p/r1.json", run_file("r1"));
        const auto before = snapshot(root.path());
        // Opens directly because open_ok is for openings that succeed.
        auto opened = store::Store::open(root.path(), workflows::new_setup);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, ErrorCode::Failed);
        EXPECT_EQ(opened.error().message, quoted(root / "projects.json") + c.says);
        EXPECT_EQ(snapshot(root.path()), before);
    }
}

TEST(StoreOpen, AProjectsFileCutOffAnywhereIsCorruptAndStaysAsItWas) {
    TempDir root;
    const std::string whole = fixture("store/projects.json");
    // Every cut has to be reported as an early end of input. One that loses the version must not
    // pass for another format.
    const std::string prefix = quoted(root / "projects.json") + " is corrupt: EOF while parsing ";
    // Every offset through the first project's head, then every seventh.
    for (std::size_t length = 0; length < whole.size(); length += length < 400 ? 1 : 7) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::string cut = whole.substr(0, length);
        put_file(root / "projects.json", cut);
        const auto before = snapshot(root.path());
        auto opened = store::Store::open(root.path(), workflows::new_setup);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message.substr(0, prefix.size()), prefix);
        // Asserts so that the loop stops at the first cut that changes a file; the next round
        // would overwrite the evidence.
        ASSERT_EQ(snapshot(root.path()), before);
    }
}

TEST(StoreOpen, AnUnreadableProjectsFileGivesTheSystemErrorAlone) {
    TempDir root;
    // A directory in the file's place makes the read fail whatever rights the tests run with,
    // which removing read permission would not do for root.
    fs::create_directories(root / "projects.json");
    auto opened = store::Store::open(root.path(), workflows::new_setup);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, ErrorCode::Failed);
    // The message is the system's text without the path, unlike the errors for corrupt or foreign
    // files.
    EXPECT_EQ(opened.error().message, "Is a directory (os error 21)");
}

// ---- the run index

TEST(StoreIndex, IndexesOnlyWholeRunFilesNamedByTheirIdAndLeavesEverythingAsItWas) {
    TempDir root;
    put_file(root / "projects.json", one_project());
    const fs::path dir = root / "runs/project-a";
    put_file(dir / "good.json", run_file("good"));
    put_file(dir / "good.authorize.events.json", "[]");
    // The content is a valid run, so it is the name ending in .events.json that keeps it out.
    put_file(dir / "other.events.json", run_file("other"));  // an events file, whatever it holds
    put_file(dir / ".hidden.json", run_file("hidden"));
    // Carries the id "good" with number 9: if this temporary file were read, the summary compared
    // below would show the wrong number.
    put_file(dir / ".good.json.tmp", run_file("good", "setup-a", 9));
    put_file(dir / "text.txt", run_file("text"));
    // The extension is matched with its case, so .JSON does not count.
    put_file(dir / "upper.JSON", run_file("upper"));
    put_file(dir / "noext", run_file("noext"));
    put_file(dir / "old.json", R"({"schema_version": 2})");
    auto old_schema = run_file("old2");
    // 19 is the length of the text "schema_version": 3 with its quotes. The rest of the run stays
    // valid, so the version alone rules it out.
    old_schema.replace(old_schema.find("\"schema_version\": 3"), 19, "\"schema_version\": 2");
    put_file(dir / "old2.json", old_schema);
    auto without_live = run_file("nolive");
    // Cuts the 16 characters from the comma through true, which leaves well-formed JSON without
    // the live field. A run lacking it is not whole and is not indexed.
    without_live.replace(without_live.rfind(",\n  \"live\": true"), 16, "");
    put_file(dir / "nolive.json", without_live);
    put_file(dir / "garbage.json", "\x01\x02 not json at all \xff");
    put_file(dir / "empty.json", "");
    put_file(dir / "renamed.json", run_file("elsewhere"));  // could be neither opened nor deleted by its id
    put_file(dir / "bad.id.json", run_file("bad.id"));      // its id could never be asked for
    // A directory whose name ends in .json must be passed over, not read.
    fs::create_directories(dir / "folder.json");
    put_file(root / "runs/stranger/lost.json", run_file("lost"));  // no such project
    put_file(root / "runs/.hidden-project/x.json", run_file("x"));
    const auto before = snapshot(root.path());

    auto store = open_ok(root.path());
    ASSERT_EQ(store.index().size(), 1u);
    const auto& indexed = store.index().at("good");
    EXPECT_EQ(indexed.project_id, "project-a");
    // The expected summary is built from the same text as the file, so the index has to agree with
    // a full reading of the run.
    EXPECT_EQ(indexed.summary, model::RunSummary::of(*json::read_text<model::Run>(run_file("good"))));
    // The file says "live": true, yet a run found on disk does not count as live.
    EXPECT_TRUE(store.live().empty());
    EXPECT_EQ(snapshot(root.path()), before);
}

TEST(StoreIndex, NeverFollowsAProjectIdThatIsNoSafeDirectoryName) {
    TempDir root;
    store::Contents contents;
    // Each id, if joined to the runs directory, would reach one of the files below: "../escape"
    // leads to escape/r1.json, "" and "." to runs/r2.json, "a/b" to runs/a/b/r3.json and ".." to
    // r4.json in the root. An empty index therefore shows that none of them was followed.
    for (std::string id : {"../escape", "", "a/b", ".", ".."}) {
        model::Project project;
        project.id = id;
        contents.projects.push_back(project);
    }
    put_file(root / "projects.json", json::to_pretty(contents));
    put_file(root / "escape/r1.json", run_file("r1"));
    put_file(root / "runs/r2.json", run_file("r2"));
    put_file(root / "runs/a/b/r3.json", run_file("r3"));
    put_file(root / "r4.json", run_file("r4"));

    auto store = open_ok(root.path());
    EXPECT_TRUE(store.index().empty());
}

TEST(StoreIndex, ARunsEntryThatIsNoDirectoryGivesNoRuns) {
    TempDir root;
    put_file(root / "projects.json", one_project());
    // A plain file stands where the run directories belong. The projects still load, so this is
    // not an error that stops the start.
    put_file(root / "runs", "not a directory");
    auto store = open_ok(root.path());
    EXPECT_EQ(store.projects().size(), 1u);
    EXPECT_TRUE(store.index().empty());
}

TEST(StoreIndex, ARunIdInTwoProjectDirectoriesIsIndexedUnderTheLaterProject) {
    // One run, and enough to be read on several threads, broken files among them.
    for (std::uint32_t runs : {1u, 300u}) {
        TempDir root;
        store::Contents contents;
        for (std::string id : {"first", "second"}) {
            model::Project project;
            project.id = id;
            contents.projects.push_back(project);
        }
        put_file(root / "projects.json", json::to_pretty(contents));
        for (std::uint32_t n = 1; n <= runs; ++n) {
            const std::string id = "same-" + std::to_string(n);
            put_file(root / "runs/first" / (id + ".json"), run_file(id, "setup-a", n));
            // The second copy differs in setup and number, so the index entry reveals which file
            // it came from: for n = 1 the winner has number 2, not 1.
            put_file(root / "runs/second" / (id + ".json"), run_file(id, "setup-b", n + 1));
            // Adds a run file cut to 100 characters after every seventh run: 42 of them for 300
            // runs, none for a single run. The index size below must not count them.
            if (n % 7 == 0) put_file(root / "runs/second" / ("cut-" + id + ".json"), run_file(id).substr(0, 100));
        }
        auto store = open_ok(root.path());
        ASSERT_EQ(store.index().size(), runs);
        for (std::uint32_t n = 1; n <= runs; ++n) {
            const auto& indexed = store.index().at("same-" + std::to_string(n));
            // "second" comes later in projects.json, and that order decides, not the order in
            // which the threads finish.
            EXPECT_EQ(indexed.project_id, "second");
            EXPECT_EQ(indexed.summary.setup_id, "setup-b");
            EXPECT_EQ(indexed.summary.number, n + 1);
        }
    }
}

TEST(StoreReadRunFile, ReadsARunAsNotLiveOrSaysWhyNot) {
    TempDir root;
    put_file(root / "r.json", run_file("r"));
    auto run = store::Store::read_run_file(root / "r.json");
    ASSERT_TRUE(run) << run.error().message;
    // The text on disk has live set to true; reading it back turns that off.
    EXPECT_FALSE(run->live);
    EXPECT_EQ(run->id, "r");

    auto missing = store::Store::read_run_file(root / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::Failed);
    // Here the path is part of the message, in contrast to an unreadable projects.json.
    EXPECT_EQ(missing.error().message,
              "could not read " + quoted(root / "missing.json") + ": No such file or directory (os error 2)");

    // The version is right, so reading goes on to the fields and stops at the closing brace, the
    // 32nd character, where project_id is found missing.
    put_file(root / "partial.json", R"({"schema_version": 3, "id": "r"})");
    auto partial = store::Store::read_run_file(root / "partial.json");
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().message,
              quoted(root / "partial.json") + " is not a run: missing field `project_id` at line 1 column 32");

    auto old_schema = run_file("o");
    // All fields are present and valid, so the version by itself leads to "another format".
    old_schema.replace(old_schema.find("\"schema_version\": 3"), 19, "\"schema_version\": 7");
    put_file(root / "o.json", old_schema);
    auto old = store::Store::read_run_file(root / "o.json");
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().message, quoted(root / "o.json") + " is in another format");
}

TEST(StoreLookup, FindsProjectsAndSetupsByIdOnlyTheFirstMatchWinning) {
    TempDir root;
    store::Contents contents;
    // The second project's name is the id of the first, which would expose a lookup that also
    // matched names. The third repeats both ids of the first, so returning "Shadowed" would mean
    // that a later match won.
    for (auto [id, name, setup] : {std::tuple{"p1", "Same", "s1"}, {"p2", "p1", "s2"}, {"p1", "Shadowed", "s1"}}) {
        model::Project project;
        project.id = id;
        project.name = name;
        model::Setup one;
        one.id = setup;
        one.name = std::string(name) + " setup";
        project.setups.push_back(one);
        contents.projects.push_back(project);
    }
    put_file(root / "projects.json", json::to_pretty(contents));
    auto store = open_ok(root.path());

    EXPECT_EQ(store.project("p1")->name, "Same");
    EXPECT_EQ(store.project("p2")->name, "p1");
    auto [project, setup] = *store.setup("s1");
    EXPECT_EQ(project.name, "Same");
    EXPECT_EQ(setup.name, "Same setup");

    // "Same" is the name of a project but the id of none.
    auto none = store.project("Same");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NotFound);
    EXPECT_EQ(none.error().message, "no project with id Same");
    auto no_setup = store.setup("p 1\"");
    ASSERT_FALSE(no_setup);
    EXPECT_EQ(no_setup.error().code, ErrorCode::NotFound);
    // The id appears in the message as given, with its space and quote neither escaped nor wrapped
    // in quotes.
    EXPECT_EQ(no_setup.error().message, "no setup with id p 1\"");
}

}  // namespace
