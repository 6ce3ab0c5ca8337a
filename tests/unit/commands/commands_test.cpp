#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "command_bench.hpp"
#include "commands/app.hpp"
#include "commands/define.hpp"
#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"
#include "scoped_variable.hpp"
#include "temp_dir.hpp"

namespace {

using namespace testing_support;
using Json = nlohmann::json;
using error::AppResult;
using error::Unit;

class Commands : public testing::Test {
protected:
    explicit Commands(CommandBench::Options options = {}) : bench(std::move(options)) {}

    bool keeping_cookie_values() {
        auto keep =
            bench.session([](state::Session& session) -> AppResult<bool> { return session.keep_cookie_values; });
        return keep && *keep;
    }

    CommandBench bench;
};

// A value that reads as the argument under this key.
Json sample(std::string_view command, std::string_view key) {
    if (key == "holder") return Json{{"kind", "setup"}, {"id", "s1"}};
    if (key == "workflow") return "jwt_bearer";
    if (key == "step") return "token";
    if (key == "target") return "setup";
    if (key == "ignore" || key == "keep") return true;
    if (key == "config" || key == "settings" || key == "overrides" || key == "values") return Json::object();
    (void)command;
    return "text";
}

// Every command, its arguments in reading order, and the optional ones.
struct Declared {
    const char* name;
    std::vector<const char*> keys;
    std::vector<const char*> optional = {};
};

const std::vector<Declared> declared = {
    {"list_projects", {}},
    {"create_project", {"name"}},
    {"rename_project", {"id", "name"}},
    {"delete_project", {"id"}},
    {"update_project_config", {"id", "discoveryUrl", "config"}},
    {"update_project_settings", {"id", "settings"}},
    {"export_project", {"id"}},
    {"import_project", {"text"}},
    {"create_setup", {"projectId", "name", "workflow"}},
    {"rename_setup", {"setupId", "name"}},
    {"duplicate_setup", {"setupId"}},
    {"delete_setup", {"setupId"}},
    {"update_setup_overrides", {"setupId", "overrides"}},
    {"set_ignore_validation", {"setupId", "ignore"}},
    {"set_client_secret", {"holder", "secret"}},
    {"set_private_key", {"holder", "pem"}},
    {"list_runs", {"setupId"}},
    {"create_run", {"setupId"}, {"fromRun"}},
    {"get_run", {"runId"}},
    {"delete_run", {"runId"}},
    {"update_run_config", {"runId", "config"}},
    {"update_run_values", {"runId", "values"}},
    {"regenerate_value", {"runId", "name"}},
    {"save_run_config", {"runId", "target"}},
    {"step_request", {"runId", "step"}},
    {"send_step", {"runId", "step"}, {"request"}},
    {"discover_project", {"id", "url"}},
    {"discover_run", {"runId", "url"}},
    {"import_project_from_file", {}},
    {"export_project_to_file", {"id"}},
    {"app_info", {}},
    {"list_workflows", {}},
    {"find_browser", {}},
    {"toggle_devtools", {}},
    {"set_keep_cookie_values", {"keep"}},
    {"cancel_step", {}},
    {"reset_app_state", {}},
};

TEST_F(Commands, TheRegistryHoldsTheThirtySevenNames) {
    ASSERT_EQ(commands::all().size(), 37u);
    ASSERT_EQ(declared.size(), 37u);
    for (const auto& command : declared) EXPECT_NE(commands::find(command.name), nullptr) << command.name;
    const std::vector<std::string> tasks = {"send_step", "discover_project", "discover_run", "import_project_from_file",
                                            "export_project_to_file"};
    for (const auto& command : commands::all()) {
        bool is_task = std::find(tasks.begin(), tasks.end(), command.name) != tasks.end();
        EXPECT_EQ(command.runs == commands::Runs::Task, is_task) << command.name;
    }
}

// With the first i arguments given, the call is refused for argument i and
// nothing after it is looked at; optional arguments may be left out.
TEST_F(Commands, ArgumentsAreReadInOrderAndTheFirstMissingOneRefusesTheCall) {
    for (const auto& command : declared) {
        Json args = Json::object();
        for (const char* key : command.keys) {
            auto answer = bench.call(command.name, args);
            ASSERT_TRUE(answer) << command.name;
            EXPECT_EQ(*answer, shell_text("invalid args `" + std::string(key) + "` for command `" + command.name +
                                          "`: command " + command.name + " missing required key " + key))
                << command.name;
            args[key] = sample(command.name, key);
        }
        auto answer = bench.call(command.name, args);
        ASSERT_TRUE(answer) << command.name;
        EXPECT_EQ(answer->json.find("invalid args"), std::string::npos) << command.name << ": " << answer->json;
    }
}

TEST_F(Commands, NamesMatchExactly) {
    for (const char* name : {"List_projects", "list_projects ", " list_projects", "list-projects", "LIST_PROJECTS", "",
                             "list_projects\n"}) {
        EXPECT_FALSE(bench.call(name)) << "[" << name << "]";
    }
    EXPECT_EQ(commands::not_found_text("list-projects"), "Command list-projects not found");
}

struct Refusal {
    const char* name;
    const char* args;
    const char* expected;  // the shell's text
};

class ArgumentRefusal : public Commands, public testing::WithParamInterface<Refusal> {};

TEST_P(ArgumentRefusal, IsTheShellsText) {
    const Refusal& c = GetParam();
    auto answer = bench.call(c.name, Json::parse(c.args));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, shell_text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentRefusal,
    testing::Values(
        Refusal{"create_run", R"({"setupId": "s1", "fromRun": 5})",
                "invalid args `fromRun` for command `create_run`: invalid type: integer `5`, expected a string"},
        Refusal{"set_keep_cookie_values", R"({"keep": "false"})",
                "invalid args `keep` for command `set_keep_cookie_values`: invalid type: string \"false\", expected "
                "a boolean"},
        Refusal{"create_setup", R"({"projectId": "p1", "name": "n", "workflow": "implicit"})",
                "invalid args `workflow` for command `create_setup`: unknown variant `implicit`, expected one of "
                "`authorization_code`, `jwt_bearer`, `client_credentials`"},
        Refusal{"set_client_secret", R"({"holder": {"kind": "project", "id": "p1"}, "secret": 42})",
                "invalid args `secret` for command `set_client_secret`: invalid type: integer `42`, expected a "
                "string"},
        Refusal{"set_private_key", R"({"holder": {"kind": "team", "id": "p1"}, "pem": "x"})",
                "invalid args `holder` for command `set_private_key`: unknown variant `team`, expected `project` or "
                "`setup`"},
        Refusal{"get_run", R"({"run_id": "r1"})",
                "invalid args `runId` for command `get_run`: command get_run missing required key runId"},
        Refusal{"get_run", R"(["r1"])",
                "invalid args `runId` for command `get_run`: command get_run missing required key runId"},
        Refusal{"send_step", R"({"runId": "r1", "step": "token", "request": 3})",
                "invalid args `request` for command `send_step`: invalid type: integer `3`, expected struct "
                "HttpRequest"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::to_string(info.index) + "_" + info.param.name; });

TEST_F(Commands, ABytesPayloadIsRefusedForTheFirstKeyAlsoFromATask) {
    Json bytes = Json::binary({1, 2, 3});
    EXPECT_EQ(*bench.call("set_client_secret", bytes),
              shell_text("invalid args `holder` for command `set_client_secret`: command set_client_secret expected a "
                         "value for key holder but the IPC call used a bytes payload"));
    EXPECT_EQ(*bench.call("send_step", bytes),
              shell_text("invalid args `runId` for command `send_step`: command send_step expected a value for key "
                         "runId but the IPC call used a bytes payload"));
    // A command that reads no argument does not look at the payload.
    EXPECT_TRUE(bench.call("cancel_step", bytes)->ok);
}

TEST_F(Commands, ATaskAnswersFromTheRuntimeNotFromTheDispatcher) {
    std::vector<Answer> answers;
    ASSERT_TRUE(
        bench.dispatcher().invoke("send_step", Json::object(), [&](Answer answer) { answers.push_back(answer); }));
    EXPECT_TRUE(answers.empty()) << "the dispatcher neither waits for the task nor answers for it";
    bench.runtime().run();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], shell_text("invalid args `runId` for command `send_step`: command send_step missing "
                                     "required key runId"));
}

TEST_F(Commands, ListWorkflowsIgnoresOtherKeys) {
    auto answer = bench.call("list_workflows", Json{{"unused", 1}, {"state", "x"}});
    ASSERT_TRUE(answer && answer->ok);
    auto list = Json::parse(answer->json);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], "authorization_code");
    EXPECT_EQ(list[1]["id"], "jwt_bearer");
    EXPECT_EQ(list[2]["id"], "client_credentials");
    EXPECT_EQ(answer->json, commands::reply::result(workflows::infos()));
}

TEST_F(Commands, AppInfoNamesTheDataRootAndCreatesNothing) {
    auto answer = bench.call("app_info");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Answer::result(R"({"name":"Quorvelle","version":"0.1.0","identifier":"io.example.test",)"
                                      R"("data_dir":"/nonexistent/q-data","debug_build":false})"));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/q-data"));
}

class CommandsWithoutHome : public Commands {
protected:
    CommandsWithoutHome() : Commands({.variables = {}}) {}
};

TEST_F(CommandsWithoutHome, AppInfoFailsWhenThereIsNoDataDirectory) {
    EXPECT_EQ(*bench.call("app_info"),
              app_error(error::ErrorCode::Failed, "no app data directory: the home directory is unknown"));
}

TEST_F(Commands, TheDebugCommandsAreRefusedEveryTime) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(*bench.call("toggle_devtools"),
                  app_error(error::ErrorCode::Refused, "DevTools are only available in debug builds"));
        EXPECT_EQ(*bench.call("reset_app_state"),
                  app_error(error::ErrorCode::Refused, "reset_app_state is only available in debug builds"));
    }
}

TEST_F(Commands, FindBrowserAnswersThePathOrTheFindersMessage) {
    {
        ScopedVariable chrome("QUORVELLE_CHROME", "/nonexistent/chromium");
        EXPECT_EQ(*bench.call("find_browser"),
                  app_error(error::ErrorCode::BrowserUnavailable,
                            "QUORVELLE_CHROME points at /nonexistent/chromium, which does not exist"));
    }
    {
        ScopedVariable chrome("QUORVELLE_CHROME", "/bin/sh");
        EXPECT_EQ(*bench.call("find_browser"), Answer::result(R"("/bin/sh")"));
    }
}

TEST_F(Commands, CancelStepSignalsTheOpenBrowserStepAndOtherwiseDoesNothing) {
    EXPECT_EQ(*bench.call("cancel_step"), Answer::result("null"));
    auto claimed = bench.app().claim_browser();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*bench.call("cancel_step"), Answer::result("null"));
    EXPECT_FALSE(bench.app().browser().held());
    EXPECT_EQ(*bench.call("cancel_step"), Answer::result("null"));
}

TEST_F(Commands, CancelStepWorksWithTheStoreLockBroken) {
    bench.break_store_lock();
    EXPECT_EQ(*bench.call("cancel_step"), Answer::result("null"));
}

TEST_F(Commands, KeepCookieValuesSwitchesTheSessionFlag) {
    EXPECT_EQ(*bench.call("set_keep_cookie_values", Json{{"keep", true}}), Answer::result("null"));
    EXPECT_TRUE(keeping_cookie_values());
    EXPECT_FALSE(bench.call("set_keep_cookie_values", Json{{"keep", "false"}})->ok);
    EXPECT_TRUE(keeping_cookie_values()) << "a refused argument changes nothing";
    EXPECT_EQ(*bench.call("set_keep_cookie_values", Json{{"keep", false}}), Answer::result("null"));
    EXPECT_FALSE(keeping_cookie_values());
}

TEST_F(Commands, TurningKeepCookieValuesOffNeedsTheStoreLock) {
    ASSERT_TRUE(bench.call("set_keep_cookie_values", Json{{"keep", true}})->ok);
    bench.break_store_lock();
    EXPECT_EQ(bench.call("set_keep_cookie_values", Json{{"keep", false}})->json, lock_json);
    EXPECT_TRUE(keeping_cookie_values()) << "the switch keeps its value";
    // Turning it on takes the session lock only.
    EXPECT_EQ(*bench.call("set_keep_cookie_values", Json{{"keep", true}}), Answer::result("null"));
}

TEST_F(Commands, ABrokenSessionLockFailsTheSwitch) {
    bench.break_session_lock();
    EXPECT_EQ(bench.call("set_keep_cookie_values", Json{{"keep", true}})->json, lock_json);
    EXPECT_EQ(bench.call("set_keep_cookie_values", Json{{"keep", false}})->json, lock_json);
}

TEST_F(Commands, AFailedHolderLookupLeavesTheSessionAlone) {
    auto answer =
        bench.call("set_client_secret", Json{{"holder", {{"kind", "project"}, {"id", "p1"}}}, {"secret", "s"}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    auto held = bench.app().with_session(
        [](state::Session& session) -> AppResult<bool> { return session.holds_client_secret("p1"); });
    EXPECT_FALSE(*held);
}

AppResult<Unit> throws_under_the_session_lock(commands::Context& context, std::string) {
    return context.state.with_session(
        [](state::Session&) -> AppResult<Unit> { throw std::out_of_range("index 3 past the end"); });
}

boost::asio::awaitable<AppResult<Unit>> task_that_throws(commands::Context&) {
    throw std::runtime_error("lost the thread");
    co_return Unit{};
}

TEST_F(Commands, AnAbnormalEndAnswersFailedAndBreaksTheLockItHeld) {
    auto probe = commands::main_thread("probe", {"x"}, throws_under_the_session_lock);
    EXPECT_EQ(probe.run(bench.context(), Json{{"x", "y"}}),
              app_error(error::ErrorCode::Failed, "probe stopped on an internal fault: index 3 past the end"));
    EXPECT_EQ(bench.call("set_keep_cookie_values", Json{{"keep", true}})->json, lock_json);
    // Arguments are still read first: a refusal does not run the body.
    EXPECT_EQ(probe.run(bench.context(), Json::object()),
              shell_text("invalid args `x` for command `probe`: command probe missing required key x"));
}

TEST_F(Commands, ATaskThatThrowsAnswersFailed) {
    auto probe = commands::task("probe_task", {}, task_that_throws);
    std::optional<Answer> answer;
    boost::asio::co_spawn(bench.runtime(), probe.start(bench.context(), Json::object()),
                          [&](std::exception_ptr, Answer given) { answer = given; });
    bench.runtime().run();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, app_error(error::ErrorCode::Failed, "probe_task stopped on an internal fault: lost the thread"));
}

TEST(CommandArguments, WipeTextsOverwritesEveryText) {
    Json args = {{"holder", {{"kind", "project"}, {"id", "p1"}}}, {"secret", "hunter2"}, {"list", {"a", 1, "bc"}}};
    commands::wipe_texts(args);
    EXPECT_EQ(args["secret"].get<std::string>(), "");
    EXPECT_EQ(args["holder"]["id"].get<std::string>(), "");
    EXPECT_EQ(args["list"][2].get<std::string>(), "");
    EXPECT_EQ(args["list"][1], 1);
}

class ImportFromFile : public Commands {
protected:
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        test_files::write_file(dir / name, bytes);
        return dir / name;
    }

    test_files::TempDir dir;
};

TEST_F(ImportFromFile, ACancelledDialogAnswersNull) {
    EXPECT_EQ(*bench.call("import_project_from_file"), Answer::result("null"));
    expect_one_project_dialog(bench.shell(), "Import project", std::nullopt);
}

TEST_F(ImportFromFile, TheDialogsFailureIsTheShellsText) {
    bench.shell().chosen = error::fail(std::string("the portal is not running"));
    EXPECT_EQ(*bench.call("import_project_from_file"),
              app_error(error::ErrorCode::Failed, "the portal is not running"));
}

TEST_F(ImportFromFile, AFileOverTheLimitIsRefusedUnread) {
    bench.shell().chosen = std::optional(file("big.json", std::string(1048577, ' ')));
    EXPECT_EQ(*bench.call("import_project_from_file"),
              app_error(error::ErrorCode::InvalidInput, "this file is 1048577 bytes: an export is at most 1048576"));

    bench.shell().chosen = std::optional(file("limit.json", std::string(1048576, ' ')));
    auto at_limit = bench.call("import_project_from_file");
    EXPECT_EQ(at_limit->json.find("bytes: an export is at most"), std::string::npos) << at_limit->json;
}

TEST_F(ImportFromFile, UnreadableFilesFail) {
    bench.shell().chosen = std::optional(dir / "missing.json");
    EXPECT_EQ(*bench.call("import_project_from_file"),
              app_error(error::ErrorCode::Failed, "No such file or directory (os error 2)"));

    bench.shell().chosen = std::optional(file("latin1.json", "{\"name\": \"caf\xe9\"}"));
    EXPECT_EQ(*bench.call("import_project_from_file"),
              app_error(error::ErrorCode::InvalidInput, "stream did not contain valid UTF-8"));

    bench.shell().chosen = std::optional(dir.path());
    EXPECT_EQ(*bench.call("import_project_from_file"),
              app_error(error::ErrorCode::InvalidInput, "Is a directory (os error 21)"));
}

}  // namespace
