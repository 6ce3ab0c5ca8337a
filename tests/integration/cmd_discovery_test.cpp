// The discovery and step commands in the headless driver, on its own async
// runtime and blocking pool: a project written before the driver starts is
// discovered against the test provider, and the step command's refusals
// arrive as the page would receive them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "piped_process.hpp"
#include "provider_test.hpp"
#include "store/store.hpp"
#include "temp_dir.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class CmdDiscovery : public testing_support::ProviderTest {
protected:
    // A project in the data root before the driver opens it; its id.
    std::string seed_project() {
        fs::create_directories(data_dir());
        auto store = store::Store::open(data_dir(), workflows::new_setup);
        if (!store) throw std::runtime_error(store.error().message);
        auto project = store->create_project("seeded");
        if (!project) throw std::runtime_error(project.error().message);
        return project->id;
    }

    void start() {
        process_ = std::make_unique<testing_support::PipedProcess>(
            std::vector<std::string>{QUORVELLE_CMD},
            std::map<std::string, std::optional<std::string>>{{"QUORVELLE_DATA_DIR", data_dir().string()},
                                                              {"QUORVELLE_CMD_OPEN_PATH", std::nullopt},
                                                              {"QUORVELLE_CMD_SAVE_PATH", std::nullopt}});
    }

    fs::path data_dir() const { return temp_.path() / "data"; }

    void send(const Json& line) { process_->write(line.dump() + "\n"); }

    // The answers by id, however the long commands interleave.
    std::map<std::string, Json> answers(std::size_t count) {
        std::map<std::string, Json> by_id;
        for (std::size_t i = 0; i < count; ++i) {
            auto line = process_->read_line();
            if (!line) {
                ADD_FAILURE() << "no answer; standard error: " << process_->errors();
                break;
            }
            Json answer = Json::parse(*line);
            EXPECT_EQ(answer.size(), 2u) << *line;
            EXPECT_FALSE(by_id.contains(answer["id"])) << "answered twice: " << *line;
            by_id[answer["id"]] = answer;
        }
        return by_id;
    }

    test_files::TempDir temp_;
    std::unique_ptr<testing_support::PipedProcess> process_;
};

TEST_F(CmdDiscovery, TheDriverDiscoversAProjectAndRefusesStepsOfRunsItDoesNotHold) {
    const auto id = seed_project();
    start();
    send({{"id", "found"}, {"cmd", "discover_project"}, {"args", {{"id", id}, {"url", provider().issuer() + "/"}}}});
    send({{"id", "missing"},
          {"cmd", "discover_project"},
          {"args", {{"id", id}, {"url", provider().issuer() + "/nowhere"}}}});
    send({{"id", "blank"}, {"cmd", "discover_project"}, {"args", {{"id", id}, {"url", " "}}}});
    send({{"id", "step"}, {"cmd", "send_step"}, {"args", {{"runId", "nope"}, {"step", "token"}}}});
    send({{"id", "bad step"}, {"cmd", "send_step"}, {"args", {{"runId", "nope"}, {"step", "Token"}}}});
    send({{"id", "run"}, {"cmd", "discover_run"}, {"args", {{"runId", "nope"}, {"url", provider().issuer()}}}});
    auto by_id = answers(6);
    process_->close_input();
    EXPECT_EQ(process_->wait(), 0);

    const Json& found = by_id["found"]["ok"];
    EXPECT_EQ(found["id"], id);
    EXPECT_EQ(found["discovery_url"], provider().issuer() + "/");
    EXPECT_EQ(found["config"]["token_endpoint"], provider().token_endpoint());
    EXPECT_TRUE(by_id["missing"]["err"]["message"].get<std::string>().starts_with("the provider answered 404"))
        << by_id["missing"];
    EXPECT_EQ(by_id["missing"]["err"]["code"], "failed");
    EXPECT_EQ(by_id["blank"]["err"],
              Json::parse(R"({"code":"invalid_input","message":"enter the issuer or the well-known URL"})"));
    EXPECT_EQ(by_id["step"]["err"], Json::parse(R"({"code":"not_found","message":"no run with id nope"})"));
    EXPECT_TRUE(
        by_id["bad step"]["err"].get<std::string>().starts_with("invalid args `step` for command `send_step`: "))
        << by_id["bad step"];
    EXPECT_EQ(by_id["run"]["err"], Json::parse(R"({"code":"not_found","message":"no run with id nope"})"));

    // What the driver wrote is what a restart reads.
    auto reopened = store::Store::open(data_dir(), workflows::new_setup);
    ASSERT_TRUE(reopened);
    auto project = reopened->project(id);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->discovery_url, provider().issuer() + "/");
    EXPECT_EQ(project->config.jwks_uri, provider().jwks_uri());
}

}  // namespace
