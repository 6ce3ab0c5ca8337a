// Exporting a project to a file and importing one from a file, through the
// dispatcher with a shell whose dialogs answer what the test chose.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_bench.hpp"
#include "store/store.hpp"
#include "store/transfer.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Json = nlohmann::json;
using error::AppResult;
using error::ErrorCode;
using error::Unit;

// Drives the commands through the bench's dispatcher. The bench's shell records each dialog asked
// for and answers it with `chosen`, while `files` is the temporary directory that the chosen paths
// point into. GoogleTest builds a new fixture for each test, so project counts and the list of
// dialogs start afresh.
class ProjectFiles : public testing::Test {
protected:
    Json new_project(const std::string& name) { return bench.ok("create_project", {{"name", name}}); }

    // The answer stays in place until it is set again, so one call can serve an export and several
    // imports of the same path. A test that never calls this leaves the shell answering as if the
    // dialog had been cancelled.
    void choose(const fs::path& path) { bench.shell().chosen = std::optional(path); }

    std::size_t project_count() { return bench.ok("list_projects").size(); }

    CommandBench bench;
    test_files::TempDir files;
};

TEST_F(ProjectFiles, ExportWritesTheTextAndAnswersTheFileName) {
    Json project = new_project("Acme");
    fs::path target = files / "acme.quorvelle.json";
    choose(target);
    // The answer is the chosen file's name alone, as a JSON string, without the directory it lies
    // in.
    EXPECT_EQ(*bench.call("export_project_to_file", {{"id", project["id"]}}),
              Answer::result(R"("acme.quorvelle.json")"));
    // The file holds the same text that export_project answers, so the two commands must not drift
    // apart in format.
    EXPECT_EQ(test_files::file_text(target), bench.ok("export_project", {{"id", project["id"]}}).get<std::string>());

    // The proposed name comes from the project, with a capital A, while the file written above has
    // the lower-case name that was chosen. The proposal does not decide where the text goes.
    expect_one_project_dialog(bench.shell(), "Export project", "Acme.quorvelle.json");
}

TEST_F(ProjectFiles, TheProposedNameKeepsTheProjectsNameAsItIs) {
    Json project = new_project("Acme");
    // Names with blanks around them only come from outside the commands.
    ASSERT_TRUE(bench.app().with_store([&](store::Store& store) {
        return store.update_project(project["id"].get<std::string>(), [](model::Project& p) { p.name = " a/b "; });
    }));
    // No path was chosen, so the command answers null, yet the shell has recorded the dialog and
    // its proposed name can still be checked.
    EXPECT_EQ(*bench.call("export_project_to_file", {{"id", project["id"]}}), Answer::result("null"));
    ASSERT_EQ(bench.shell().dialogs.size(), 1u);
    // Neither the blanks nor the slash are altered: " a/b " simply gets the suffix appended.
    EXPECT_EQ(bench.shell().dialogs[0].file_name, " a/b .quorvelle.json");
}

TEST_F(ProjectFiles, ACancelledExportAnswersNullAndWritesNothing) {
    Json project = new_project("Acme");
    EXPECT_EQ(*bench.call("export_project_to_file", {{"id", project["id"]}}), Answer::result("null"));
    EXPECT_TRUE(fs::is_empty(files.path()));
}

TEST_F(ProjectFiles, ExportingAnUnknownProjectOpensNoDialog) {
    // A usable path is set so that a missing file can only mean that the command stopped earlier:
    // the project is looked up before the shell is asked.
    choose(files / "x.json");
    EXPECT_EQ(*bench.call("export_project_to_file", {{"id", "nope"}}),
              app_error(ErrorCode::NotFound, "no project with id nope"));
    EXPECT_TRUE(bench.shell().dialogs.empty());
    EXPECT_FALSE(fs::exists(files / "x.json"));
}

TEST_F(ProjectFiles, ExportReplacesAnExistingFileWholeAndAFailedWriteLeavesItAlone) {
    Json project = new_project("Acme");
    fs::path target = files / "old.json";
    // If a shorter export were written over the start of these 100000 bytes without truncating, a
    // tail of x would remain. Comparing the whole text below would show it.
    test_files::write_file(target, std::string(100000, 'x'));
    choose(target);
    ASSERT_TRUE(bench.call("export_project_to_file", {{"id", project["id"]}})->ok);
    EXPECT_EQ(test_files::file_text(target), bench.ok("export_project", {{"id", project["id"]}}).get<std::string>());

    // A non-empty directory cannot be replaced by a file.
    fs::create_directories(files / "taken" / "inside");
    choose(files / "taken");
    auto refused = bench.call("export_project_to_file", {{"id", project["id"]}});
    EXPECT_FALSE(refused->ok);
    // The message names the rename as the step that failed. Only its beginning is compared, up to
    // where the details start.
    EXPECT_NE(refused->json.find(R"({"code":"failed","message":"could not rename )"), std::string::npos)
        << refused->json;
    // The directory that was refused must keep what is in it, not just its own name.
    EXPECT_TRUE(fs::is_directory(files / "taken" / "inside"));

    // Here the parent directory does not exist, so the export already fails at creating a file and
    // never reaches the rename. The export does not make missing directories.
    choose(files / "missing-dir" / "x.json");
    auto no_dir = bench.call("export_project_to_file", {{"id", project["id"]}});
    EXPECT_NE(no_dir->json.find(R"({"code":"failed","message":"could not create )"), std::string::npos) << no_dir->json;
}

TEST_F(ProjectFiles, TheDialogsFailureIsTheShellsText) {
    Json project = new_project("Acme");
    // `chosen` can also hold an error text. The command passes it on word for word as the message
    // of a Failed error, which keeps it distinct from a cancelled dialog, whose answer is null.
    bench.shell().chosen = error::fail(std::string("no display"));
    EXPECT_EQ(*bench.call("export_project_to_file", {{"id", project["id"]}}),
              app_error(ErrorCode::Failed, "no display"));
}

TEST_F(ProjectFiles, AnExportImportedFromItsFileIsTheSameProjectUnderANewName) {
    Json project = new_project("Acme");
    // Starting from the project's own settings keeps the members not touched here as they were.
    Json settings = project["settings"];
    settings["client_id"] = "app";
    settings["extra_authorize"] = Json::array({{{"id", ""}, {"name", "prompt"}, {"value", "login"}}});
    bench.ok("update_project_settings", {{"id", project["id"]}, {"settings", settings}});
    bench.ok("create_setup", {{"projectId", project["id"]}, {"name", "Bearer"}, {"workflow", "jwt_bearer"}});
    // The secret is set so that the import has something to lose: has_client_secret must be false
    // on the new project, because the export does not carry the secret over.
    bench.ok("set_client_secret", {{"holder", {{"kind", "project"}, {"id", project["id"]}}}, {"secret", "s"}});

    fs::path path = files / "acme.quorvelle.json";
    choose(path);
    ASSERT_TRUE(bench.call("export_project_to_file", {{"id", project["id"]}})->ok);
    Json imported = bench.ok("import_project_from_file");
    ASSERT_TRUE(imported.is_object());
    EXPECT_EQ(imported["name"], "Acme (2)");
    EXPECT_NE(imported["id"], project["id"]);
    EXPECT_EQ(imported["has_client_secret"], false);
    // Only "Bearer" was added by a create_setup call here; the other setup was there without one.
    ASSERT_EQ(imported["setups"].size(), 2u);

    Json again = Json::parse(bench.ok("export_project", {{"id", imported["id"]}}).get<std::string>());
    Json original = Json::parse(test_files::file_text(path));
    // The import had to rename the project, so the name is levelled before everything else is
    // compared. The ids differ as well, so equality also shows that the exported text does not
    // contain the project's id.
    again["project"]["name"] = original["project"]["name"];
    EXPECT_EQ(again, original);

    // The path chosen earlier is still in force. The suffix counts on from the names in use:
    // "Acme" and "Acme (2)" exist, so this one becomes "Acme (3)", making three projects with the
    // original.
    EXPECT_EQ(bench.ok("import_project_from_file")["name"], "Acme (3)") << "each import adds a project";
    EXPECT_EQ(project_count(), 3u);
}

TEST_F(ProjectFiles, AFileThatIsNotAnExportAddsNothing) {
    fs::path path = files / "other.json";
    // The text is valid JSON, so the refusal comes from its version number and not from the
    // parser.
    test_files::write_file(path, R"({"quorvelle": "project", "version": 9, "project": {}})");
    choose(path);
    auto answer = bench.call("import_project_from_file");
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->json.find(R"({"code":"invalid_input","message":"this export is version 9)"), std::string::npos)
        << answer->json;
    EXPECT_EQ(project_count(), 0u);
}

// A FIFO without a writer would hold an ordinary open or read forever, and
// /dev/zero never ends: neither is read.
TEST_F(ProjectFiles, OnlyARegularFileIsRead) {
    fs::path fifo = files / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/null would end at once and read as an empty text. Getting the same message as the other
    // two shows that the kind of node decides, not what reading it would give.
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), fs::path("/dev/null")}) {
        choose(path);
        EXPECT_EQ(*bench.call("import_project_from_file"),
                  app_error(ErrorCode::InvalidInput,
                            "this is not a regular file: choose a file that a project was exported to"))
            << path;
    }
    EXPECT_EQ(project_count(), 0u);
}

// A node that is not a file is never replaced by the export's file: as root,
// choosing /dev/null would replace the system's.
TEST_F(ProjectFiles, ExportOntoAFifoADeviceOrASocketIsRefusedAndTheNodeStays) {
    Json project = new_project("Acme");
    std::vector<fs::path> nodes;
    nodes.push_back(files / "pipe.json");
    ASSERT_EQ(::mkfifo(nodes.back().c_str(), 0600), 0);
    nodes.push_back(files / "sock.json");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = nodes.back().string();
    // The comparison is strict because sun_path also needs room for a terminating zero, which the
    // zeroed address supplies after the copy.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's node in the directory; no listen call is needed for
    // that.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Making a device node needs privileges, so this case runs only as root, and the checks after
    // the loop repeat the condition.
    if (::geteuid() == 0) {
        // The null device's own numbers, made here.
        nodes.push_back(files / "null.json");
        ASSERT_EQ(::mknod(nodes.back().c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    fs::create_symlink(files / "pipe.json", files / "link.json");

    std::vector<fs::path> chosen = nodes;
    // The link leads to the FIFO, so it is refused for what it points to, and the link itself must
    // survive too.
    chosen.push_back(files / "link.json");
    for (const auto& path : chosen) {
        choose(path);
        EXPECT_EQ(
            *bench.call("export_project_to_file", {{"id", project["id"]}}),
            app_error(ErrorCode::InvalidInput, "this is not a regular file: choose a file to export the project to"))
            << path;
    }
    ::close(listener);
    struct stat node {};
    // lstat looks at the node itself without following links, so a regular file put in its place
    // would show up here.
    ASSERT_EQ(::lstat((files / "pipe.json").c_str(), &node), 0);
    EXPECT_TRUE(S_ISFIFO(node.st_mode));
    ASSERT_EQ(::lstat((files / "sock.json").c_str(), &node), 0);
    EXPECT_TRUE(S_ISSOCK(node.st_mode));
    if (::geteuid() == 0) {
        ASSERT_EQ(::lstat((files / "null.json").c_str(), &node), 0);
        EXPECT_TRUE(S_ISCHR(node.st_mode));
        EXPECT_EQ(node.st_rdev, ::makedev(1, 3));
    }
    EXPECT_TRUE(fs::is_symlink(files / "link.json"));
    // Nothing else was made beside them: no temporary sibling either.
    std::size_t entries = 0;
    // Each chosen path is one entry of the directory: three in an ordinary run (FIFO, socket,
    // link), four as root with the device.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(files.path())) ++entries;
    EXPECT_EQ(entries, chosen.size());
}

TEST_F(ProjectFiles, ASymbolicLinkIsFollowed) {
    Json project = new_project("Acme");
    fs::path path = files / "acme.json";
    choose(path);
    ASSERT_TRUE(bench.call("export_project_to_file", {{"id", project["id"]}})->ok);
    fs::create_symlink(path, files / "link.json");
    choose(files / "link.json");
    // The link's target is a regular file, so the import goes through, and the name gets a suffix
    // because "Acme" still exists.
    EXPECT_EQ(bench.ok("import_project_from_file")["name"], "Acme (2)");

    // The same kind of link is refused when it leads to a device: what counts is the target, not
    // the link.
    fs::create_symlink("/dev/zero", files / "zero.json");
    choose(files / "zero.json");
    EXPECT_FALSE(bench.call("import_project_from_file")->ok);
}

TEST(ImportFile, ReadsAtMostTheLimit) {
    test_files::TempDir dir;
    fs::path at_limit = dir / "limit.json";
    // The limit is inclusive: a file of exactly max_import_bytes must come back whole. Blanks will
    // do, since reading does not parse.
    test_files::write_file(at_limit, std::string(store::transfer::max_import_bytes, ' '));
    auto read = store::transfer::read_import_file(at_limit);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size(), store::transfer::max_import_bytes);

    fs::path empty = dir / "empty.json";
    test_files::write_file(empty, "");
    // An empty file is read successfully as an empty text; it is not an error at this level.
    EXPECT_EQ(*store::transfer::read_import_file(empty), "");

    // The length from the metadata only sizes the first read: a file that
    // says it is empty is still read to its end.
    auto status = store::transfer::read_import_file("/proc/self/status");
    ASSERT_TRUE(status) << status.error().message;
    // On Linux this entry counts as a regular file of size 0, although reading it yields text with
    // a "Name:" line.
    EXPECT_NE(status->find("Name:"), std::string::npos);
}

// A socket cannot be opened at all: the metadata refuses it first.
TEST(ImportFile, ASocketIsRefusedForWhatItIs) {
    test_files::TempDir dir;
    std::string socket_path = (dir / "sock.json").string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    auto read = store::transfer::read_import_file(socket_path);
    ::close(fd);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), error::AppError::invalid(store::transfer::not_a_regular_file_text()));
}

}  // namespace
