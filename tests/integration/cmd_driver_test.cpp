// The headless driver quorvelle-cmd as a child process: JSON lines in on
// standard input, exactly one JSON line out per request on standard output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "piped_process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::PipedProcess;

class Driver : public testing::Test {
protected:
    void start(std::map<std::string, std::optional<std::string>> environment = {}) {
        environment.emplace("QUORVELLE_DATA_DIR", data_dir().string());
        environment.emplace("QUORVELLE_CMD_OPEN_PATH", std::nullopt);
        environment.emplace("QUORVELLE_CMD_SAVE_PATH", std::nullopt);
        process_ = std::make_unique<PipedProcess>(std::vector<std::string>{QUORVELLE_CMD}, environment);
    }

    fs::path data_dir() const { return temp_.path() / "data"; }

    void send(const std::string& line) { process_->write(line + "\n"); }

    // The next answer, which must be one JSON object with an id and either ok
    // or err, and nothing else.
    Json answer() {
        auto line = process_->read_line();
        if (!line) {
            ADD_FAILURE() << "no answer; standard error: " << process_->errors();
            return nullptr;
        }
        return checked(*line);
    }

    static Json checked(const std::string& line) {
        Json value = Json::parse(line, nullptr, false);
        EXPECT_TRUE(value.is_object()) << line;
        if (!value.is_object()) return nullptr;
        EXPECT_EQ(value.size(), 2u) << line;
        EXPECT_TRUE(value.contains("id")) << line;
        EXPECT_NE(value.contains("ok"), value.contains("err")) << line;
        return value;
    }

    // A successful answer's result.
    Json result() {
        Json reply = answer();
        EXPECT_TRUE(reply.contains("ok")) << reply;
        return reply.contains("ok") ? reply["ok"] : Json(nullptr);
    }

    std::string create_project(const std::string& name) {
        send(R"({"id": "create", "cmd": "create_project", "args": {"name": )" + Json(name).dump() + "}}");
        Json project = result();
        return project.is_object() ? project["id"].get<std::string>() : std::string();
    }

    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_files::TempDir temp_;
    std::unique_ptr<PipedProcess> process_;
};

// Holds the lock that every writer of `target` takes on its temporary sibling
// while it writes, as another write of the same file under way would: an
// export to `target` waits in its task until this is released.
class WriteInProgress {
public:
    explicit WriteInProgress(const fs::path& target) {
        fs::path sibling = target.parent_path() / ("." + target.filename().string() + ".tmp");
        fd_ = ::open(sibling.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock the temporary sibling");
    }
    ~WriteInProgress() { release(); }
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;

    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

TEST_F(Driver, AnswersOneLinePerRequestAndEchoesTheIds) {
    start();
    send(R"({"id": 1, "cmd": "app_info"})");
    Json info = answer();
    EXPECT_EQ(info["id"], 1);
    EXPECT_EQ(info["ok"]["name"], "Quorvelle");
    EXPECT_EQ(info["ok"]["data_dir"], data_dir().string());
    EXPECT_EQ(info["ok"]["debug_build"], false);
    EXPECT_TRUE(fs::is_directory(data_dir())) << "start-up creates the data root";

    const std::vector<std::string> ids = {R"("text")", R"({"nested":[1,{"k":null}]})", "null", "-7", "true"};
    for (const auto& id : ids) send(R"({"cmd": "list_workflows", "id": )" + id + "}");
    send(R"({"cmd": "cancel_step"})");
    for (const auto& id : ids) {
        Json reply = answer();
        EXPECT_EQ(reply["id"], Json::parse(id));
        ASSERT_TRUE(reply["ok"].is_array());
        EXPECT_EQ(reply["ok"].size(), 3u);
    }
    Json cancelled = answer();
    EXPECT_EQ(cancelled, Json::parse(R"({"id": null, "ok": null})")) << "an absent id is answered as null";

    process_->close_input();
    EXPECT_EQ(process_->read_lines_to_end(), std::vector<std::string>{});
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, ABadLineGetsAnErrStringAndTheDriverGoesOn) {
    start();
    send("nope");
    send("[1, 2]");
    send(R"({"id": 3})");
    send(R"({"id": 4, "cmd": 12})");
    send(R"({"id": 5, "cmd": "App_info"})");
    send(R"({"id": 6, "cmd": "set_keep_cookie_values", "args": {"keep": "false"}})");
    send(R"({"id": 7, "cmd": "reset_app_state"})");
    send(R"({"id": 8, "cmd": "set_keep_cookie_values", "args": {"keep": false}})");

    EXPECT_EQ(answer(),
              Json::parse(R"({"id": null, "err": "the request is not JSON: expected ident at line 1 column 2"})"));
    Json not_object = answer();
    EXPECT_TRUE(not_object["err"].is_string());
    EXPECT_EQ(not_object["id"], nullptr);
    EXPECT_EQ(answer(), Json::parse(R"({"id": 3, "err": "the request names no command: it has no \"cmd\""})"));
    Json bad_cmd = answer();
    EXPECT_EQ(bad_cmd["id"], 4);
    EXPECT_TRUE(bad_cmd["err"].is_string());
    EXPECT_EQ(answer(), Json::parse(R"({"id": 5, "err": "Command App_info not found"})"));
    EXPECT_EQ(answer(), Json::parse(R"({"id": 6, "err": "invalid args `keep` for command `set_keep_cookie_values`: )"
                                    R"(invalid type: string \"false\", expected a boolean"})"));
    EXPECT_EQ(answer(), Json::parse(R"({"id": 7, "err": {"code": "refused",)"
                                    R"( "message": "reset_app_state is only available in debug builds"}})"));
    EXPECT_EQ(answer(), Json::parse(R"({"id": 8, "ok": null})"));
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, IdsComeBackAsSentAndAKeyTwiceIsRefused) {
    start();
    for (const std::string id : {"123456789012345678901234567890", "1E2", "-0", "[1, {\"k\": 2.50}]"}) {
        send(R"({"id": )" + id + R"(, "cmd": "cancel_step"})");
        EXPECT_EQ(process_->read_line(), R"({"id":)" + id + R"(,"ok":null})");
    }
    send(R"({"id": "twice", "cmd": "list_projects", "cmd": "create_project"})");
    EXPECT_EQ(answer(),
              Json::parse(R"({"id": "twice", "err": "the request has the key \"cmd\" twice in one object"})"));
    send(R"({"id": "name", "cmd": "create_project", "args": {"name": "a", "name": "b"}})");
    EXPECT_EQ(answer()["err"], "the request has the key \"name\" twice in one object");
    send(R"({"id": "list", "cmd": "list_projects"})");
    EXPECT_EQ(result(), Json::array()) << "neither refused request ran";
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

// The peak resident memory of a running process, in bytes.
std::size_t peak_memory(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST_F(Driver, AnOverlongLineIsRefusedWithoutBeingHeldAndTheNextOneIsRead) {
    start();
    constexpr std::size_t mib = 1024 * 1024;
    process_->write(R"({"id": 1, "cmd": "import_project", "args": {"text": ")");
    const std::string chunk(mib, 'a');
    for (int i = 0; i < 128; ++i) process_->write(chunk);
    process_->write("\"}}\n");
    send(R"({"id": 2, "cmd": "cancel_step"})");
    EXPECT_EQ(answer(),
              Json::parse(R"({"id": null, "err": "the request is longer than 16777216 bytes: it was not read"})"));
    EXPECT_EQ(answer(), Json::parse(R"({"id": 2, "ok": null})"));
    // The line's first 16 MiB at most, besides the program itself.
    EXPECT_LT(peak_memory(process_->pid()), 80 * mib);
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, ACancelledDialogAnswersNull) {
    start();
    send(R"({"id": "import", "cmd": "import_project_from_file"})");
    EXPECT_EQ(answer(), Json::parse(R"({"id": "import", "ok": null})"));
    std::string id = create_project("Acme");
    send(R"({"id": "export", "cmd": "export_project_to_file", "args": {"id": ")" + id + R"("}})");
    EXPECT_EQ(answer(), Json::parse(R"({"id": "export", "ok": null})"));
    send(R"({"id": "list", "cmd": "list_projects"})");
    EXPECT_EQ(result().size(), 1u) << "a cancelled import adds nothing";
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, LongCommandsRunBesideTheOthersAndAnswerWhenTheyFinish) {
    fs::path target = temp_.path() / "chosen.quorvelle.json";
    start({{"QUORVELLE_CMD_SAVE_PATH", target.string()}});
    std::string id = create_project("Acme");
    WriteInProgress other_writer(target);
    send(R"({"id": "slow", "cmd": "export_project_to_file", "args": {"id": ")" + id + R"("}})");
    send(R"({"id": "step", "cmd": "send_step", "args": {}})");
    send(R"({"id": 2, "cmd": "list_workflows"})");
    send(R"({"id": 3, "cmd": "app_info"})");

    // While the export waits to write its file, another long command and the
    // short ones answer; the short ones in the order they were sent.
    std::vector<Json> before;
    for (int i = 0; i < 3; ++i) before.push_back(answer());
    std::vector<Json> short_ids;
    bool step_answered = false;
    for (const auto& reply : before) {
        EXPECT_NE(reply["id"], "slow");
        if (reply["id"] == "step") {
            step_answered = true;
            EXPECT_EQ(reply["err"],
                      "invalid args `runId` for command `send_step`: command send_step missing required key runId");
        } else {
            short_ids.push_back(reply["id"]);
        }
    }
    EXPECT_TRUE(step_answered);
    EXPECT_EQ(short_ids, (std::vector<Json>{2, 3}));
    EXPECT_FALSE(fs::exists(target));

    other_writer.release();
    EXPECT_EQ(answer(), Json::parse(R"({"id": "slow", "ok": "chosen.quorvelle.json"})"));
    EXPECT_NE(content(target).find(R"("quorvelle": "project")"), std::string::npos);
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, EndOfInputWaitsForTheCommandsStillRunning) {
    fs::path target = temp_.path() / "chosen.quorvelle.json";
    start({{"QUORVELLE_CMD_SAVE_PATH", target.string()}});
    std::string id = create_project("Acme");
    WriteInProgress other_writer(target);
    send(R"({"id": "slow", "cmd": "export_project_to_file", "args": {"id": ")" + id + R"("}})");
    send(R"({"id": 1, "cmd": "cancel_step"})");
    EXPECT_EQ(answer(), Json::parse(R"({"id": 1, "ok": null})"));
    process_->close_input();

    other_writer.release();
    auto rest = process_->read_lines_to_end();
    ASSERT_EQ(rest.size(), 1u) << "the running export must still answer after the end of input";
    EXPECT_EQ(checked(rest[0]), Json::parse(R"({"id": "slow", "ok": "chosen.quorvelle.json"})"));
    EXPECT_EQ(process_->wait(), 0);
}

// Short commands sent right after an import from a regular file answer too,
// in their order, and the import answers once with the new project.
TEST_F(Driver, AnImportFromAFileAnswersBesideShortCommands) {
    fs::path path = temp_.path() / "chosen.quorvelle.json";
    start({{"QUORVELLE_CMD_SAVE_PATH", path.string()}, {"QUORVELLE_CMD_OPEN_PATH", path.string()}});
    std::string id = create_project("Acme");
    send(R"({"id": "out", "cmd": "export_project_to_file", "args": {"id": ")" + id + R"("}})");
    EXPECT_EQ(result(), "chosen.quorvelle.json");

    send(R"({"id": "in", "cmd": "import_project_from_file"})");
    for (int i = 1; i <= 3; ++i) send(R"({"id": )" + std::to_string(i) + R"(, "cmd": "cancel_step"})");
    std::vector<Json> short_ids;
    Json imported;
    for (int i = 0; i < 4; ++i) {
        Json reply = answer();
        if (reply["id"] == "in")
            imported = reply;
        else
            short_ids.push_back(reply["id"]);
    }
    EXPECT_EQ(short_ids, (std::vector<Json>{1, 2, 3}));
    ASSERT_TRUE(imported.contains("ok")) << imported;
    EXPECT_EQ(imported["ok"]["name"], "Acme (2)");
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, AProjectExportedToAFileImportsAsTheSameProjectUnderItsNewName) {
    fs::path path = temp_.path() / "acme.quorvelle.json";
    start({{"QUORVELLE_CMD_SAVE_PATH", path.string()}, {"QUORVELLE_CMD_OPEN_PATH", path.string()}});
    std::string id = create_project("Acme");
    send(R"({"id": 1, "cmd": "create_setup", "args": {"projectId": ")" + id +
         R"(", "name": "Bearer", "workflow": "jwt_bearer"}})");
    Json project = result();
    send(R"({"id": 2, "cmd": "update_project_config", "args": {"id": ")" + id +
         R"(", "discoveryUrl": " https://idp.example ", "config": {"issuer": "https://idp.example"}}})");
    project = result();
    ASSERT_EQ(project["discovery_url"], "https://idp.example");

    send(R"({"id": 3, "cmd": "export_project_to_file", "args": {"id": ")" + id + R"("}})");
    EXPECT_EQ(result(), "acme.quorvelle.json");
    send(R"({"id": 4, "cmd": "import_project_from_file"})");
    Json imported = result();
    ASSERT_TRUE(imported.is_object());
    EXPECT_EQ(imported["name"], "Acme (2)");
    EXPECT_NE(imported["id"], id);
    ASSERT_EQ(imported["setups"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(imported["setups"][i]["id"], project["setups"][i]["id"]);
        EXPECT_EQ(imported["setups"][i]["name"], project["setups"][i]["name"]);
        EXPECT_EQ(imported["setups"][i]["workflow"], project["setups"][i]["workflow"]);
    }
    // Everything but the ids, times and name is what was exported.
    auto comparable = [](Json p) {
        p.erase("id");
        p.erase("name");
        p.erase("created_at");
        for (auto& setup : p["setups"]) {
            setup.erase("id");
            setup.erase("created_at");
        }
        return p;
    };
    EXPECT_EQ(comparable(imported), comparable(project));

    send(R"({"id": 5, "cmd": "list_projects"})");
    EXPECT_EQ(result().size(), 2u);
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
}

TEST_F(Driver, AFifoOrADeviceIsRefusedAtOnce) {
    fs::path fifo = temp_.path() / "pipe.quorvelle.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Json refused =
        Json::parse(R"({"id": "in", "err": {"code": "invalid_input",)"
                    R"( "message": "this is not a regular file: choose a file that a project was exported to"}})");
    for (const fs::path& path : {fifo, fs::path("/dev/zero")}) {
        start({{"QUORVELLE_CMD_OPEN_PATH", path.string()}});
        send(R"({"id": "in", "cmd": "import_project_from_file"})");
        EXPECT_EQ(answer(), refused) << path;
        send(R"({"id": 1, "cmd": "list_projects"})");
        EXPECT_EQ(answer(), Json::parse(R"({"id": 1, "ok": []})"));
        process_->close_input();
        EXPECT_EQ(process_->wait(), 0);
    }
}

TEST_F(Driver, ASecretNeverReachesTheDataRootOrTheOutput) {
    start();
    const std::string canary = "s3cr3t-canary-7f1e";
    send(R"({"id": 1, "cmd": "set_client_secret", "args": {"holder": {"kind": "project", "id": "p1"}, "secret": ")" +
         canary + R"("}})");
    send(
        R"({"id": 2, "cmd": "set_private_key", "args": {"holder": {"kind": "setup", "id": "s1"}, "pem": "-----BEGIN PRIVATE KEY-----)" +
        canary + R"("}})");
    Json first = answer();
    Json second = answer();
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);
    EXPECT_EQ(first.dump().find(canary), std::string::npos);
    EXPECT_EQ(second.dump().find(canary), std::string::npos);
    EXPECT_EQ(process_->errors().find(canary), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(data_dir())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(canary), std::string::npos) << entry.path();
    }
}

TEST_F(Driver, AStartUpFailureEndsWithStatus101AndNoOutput) {
    fs::path blocker = temp_ / "a-file";
    test_files::write_file(blocker, "not a directory");
    start({{"QUORVELLE_DATA_DIR", (blocker / "data").string()}});
    EXPECT_EQ(process_->read_lines_to_end(), std::vector<std::string>{});
    EXPECT_EQ(process_->wait(), 101);
    EXPECT_NE(process_->errors().find("Failed to setup app: error encountered during setup hook: could not create"),
              std::string::npos)
        << process_->errors();
}

}  // namespace
