// The shell's own texts through the headless driver, for every command: a
// missing argument, a wrong-typed one, the order in which they are read, and
// names that match no command.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/registry.hpp"
#include "driver_client.hpp"
#include "temp_dir.hpp"

namespace {

using Json = nlohmann::json;

TEST(DriverArguments, EveryCommandRefusesWhatItCannotRead) {
    test_files::TempDir temp;
    testing_support::DriverClient driver(QUORVELLE_CMD, temp.path() / "data");
    std::size_t checked = 0;
    for (const auto& command : commands::all()) {
        if (command.keys.empty()) continue;
        const std::string name(command.name), first(command.keys.front());
        SCOPED_TRACE(name);
        const std::string refusal = "invalid args `" + first + "` for command `" + name + "`: ";

        EXPECT_EQ(driver.call(name, Json::object())["err"],
                  refusal + "command " + name + " missing required key " + first);

        const Json wrong = driver.call(name, {{first, 5}})["err"];
        ASSERT_TRUE(wrong.is_string()) << wrong;
        EXPECT_TRUE(wrong.get<std::string>().starts_with(refusal + "invalid type: integer `5`, expected ")) << wrong;

        // The keys are read in their order: with the first one missing, the
        // later ones, however wrong, are never looked at.
        Json later = Json::object();
        for (std::size_t i = 1; i < command.keys.size(); ++i) later[std::string(command.keys[i])] = 5;
        EXPECT_EQ(driver.call(name, later)["err"], refusal + "command " + name + " missing required key " + first);
        ++checked;
    }
    EXPECT_EQ(checked, 29u) << "the commands that take arguments";

    // Keys that a command does not take are ignored.
    EXPECT_TRUE(driver.call("list_workflows", {{"unused", 1}}).contains("ok"));
    for (const char* unknown : {"App_info", "app-info", "", "send_step ", "open_devtools"}) {
        EXPECT_EQ(driver.call(unknown)["err"], "Command " + std::string(unknown) + " not found");
    }
    EXPECT_EQ(driver.finish(), 0);
}

// A long command answers from another thread while the driver reads the
// next request: every answer is one whole line, written once.
TEST(DriverArguments, AnswersFromTheRuntimeAreWrittenOnceWhileRequestsAreRead) {
    test_files::TempDir temp;
    testing_support::DriverClient driver(QUORVELLE_CMD, temp.path() / "data");
    const std::pair<const char*, Json> calls[] = {{"send_step", Json::object()},
                                                  {"send_step", {{"runId", 5}}},
                                                  {"discover_project", Json::object()},
                                                  {"discover_run", {{"runId", 5}}},
                                                  {"list_runs", {{"setupId", "s"}}}};
    for (int round = 0; round < 1000; ++round) {
        for (const auto& [command, args] : calls) {
            auto answer = driver.call(command, args);  // throws on another command's answer
            ASSERT_TRUE(answer.contains("err")) << answer;
        }
    }
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_TRUE(driver.process().read_lines_to_end().empty()) << "an answer came twice";
}

}  // namespace
