// The browser of an open sign-in ends with the headless driver, however the
// driver ends: killed outright, or told to end by a signal. Headless Chromium
// plays the browser; a page of the test holds the sign-in open.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver_client.hpp"
#include "eventually.hpp"
#include "loopback_server.hpp"
#include "process_state.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::DriverClient;
using testing_support::eventually;

class DriverEnding : public testing::Test {
protected:
    DriverEnding() { fs::create_directories(tmp()); }

    // The driver's temporary directory, where its browser's profiles go.
    fs::path tmp() const { return temp_ / "tmp"; }

    DriverClient start() {
        return DriverClient(
            QUORVELLE_CMD, temp_ / "data",
            {{"QUORVELLE_CHROME", QUORVELLE_CHROMIUM}, {"TMPDIR", tmp().string()}, {"QUORVELLE_TEST_MARK", mark()}});
    }

    std::string mark() const { return temp_.path().string(); }

    // The processes of this test's browsers: each names a profile under
    // tmp() in its command line, or (the crash handlers, which leave the
    // browser's process group) carries the test's mark in its environment.
    std::vector<pid_t> browser_processes(bool with_crash_handlers = true) const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            if (pid == ::getpid()) continue;
            std::error_code failed;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", failed);
            if (failed || !exe.string().starts_with("/usr/lib/chromium/")) continue;
            if (!test_processes::running(pid)) continue;
            const std::string command = test_files::file_text(entry.path() / "cmdline");
            const std::string environment = test_files::file_text(entry.path() / "environ");
            if (command.find(tmp().string()) != std::string::npos ||
                (with_crash_handlers && environment.find("QUORVELLE_TEST_MARK=" + mark() + '\0') != std::string::npos))
                found.push_back(pid);
        }
        return found;
    }

    // The processes of the browser's own process group: the browser the
    // driver started and every helper that stayed in its group. The crash
    // handlers leave the group (and the driver's reach) on purpose, so a
    // test that stopped them would only test itself.
    std::vector<pid_t> browser_group(pid_t driver) const {
        auto field = [](pid_t pid, int index) {
            const std::string stat = test_files::file_text("/proc/" + std::to_string(pid) + "/stat");
            std::istringstream after(stat.substr(stat.rfind(')') + 2));
            std::string value;
            for (int i = 0; i <= index; ++i) after >> value;
            return static_cast<pid_t>(std::stol(value));
        };
        // Fields after the name: state, parent, group.
        const auto all = browser_processes(false);
        std::vector<pid_t> group;
        for (pid_t leader : all) {
            if (field(leader, 1) != driver) continue;
            for (pid_t pid : all)
                if (field(pid, 2) == leader) group.push_back(pid);
        }
        return group;
    }

    // How often a browser asked for the held page.
    std::size_t holds() const {
        std::size_t count = 0;
        for (const auto& line : pages_.request_lines()) count += line.starts_with("GET /hold?");
        return count;
    }

    std::vector<fs::path> profiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp()))
            if (entry.path().filename().string().starts_with("quorvelle-browser-")) found.push_back(entry.path());
        return found;
    }

    // A run whose sign-in would be held in the browser: the authorization
    // endpoint is a page that never redirects.
    static Json held_run(DriverClient& driver, const testing_http::LoopbackServer& pages) {
        const Json project = driver.ok("create_project", {{"name", "held"}});
        Json config = project["config"];
        config["authorization_endpoint"] = pages.url("/hold");
        driver.ok("update_project_config", {{"id", project["id"]}, {"discoveryUrl", ""}, {"config", config}});
        Json settings = project["settings"];
        settings["client_id"] = "held";
        settings["redirect_uri"] = pages.url("/callback");
        driver.ok("update_project_settings", {{"id", project["id"]}, {"settings", settings}});
        return driver.ok("create_run", {{"setupId", project["setups"][0]["id"]}, {"fromRun", nullptr}});
    }

    // That sign-in opened in the browser and held there.
    void open_sign_in(DriverClient& driver) {
        const Json run = held_run(driver, pages_);
        const std::size_t before = holds();
        driver.send("sign-in", "send_step", {{"runId", run["id"]}, {"step", "authorize"}, {"request", nullptr}});
        ASSERT_TRUE(eventually([&] { return holds() > before; })) << "the browser never opened the page";
        ASSERT_FALSE(browser_processes().empty());
        ASSERT_EQ(profiles().size(), 1u);
    }

    test_files::TempDir temp_;
    testing_http::LoopbackServer pages_ =
        testing_http::LoopbackServer::for_browser({{"/hold", "<!doctype html><title>hold</title>"}});
};

TEST_F(DriverEnding, AKilledDriverTakesItsBrowserAlongAndTheNextStartRemovesTheProfile) {
    {
        DriverClient driver = start();
        open_sign_in(driver);
        ASSERT_EQ(::kill(driver.process().pid(), SIGKILL), 0);
        EXPECT_EQ(driver.process().wait(), 128 + SIGKILL);
        EXPECT_TRUE(eventually([&] { return browser_processes().empty(); }))
            << browser_processes().size() << " browser processes outlived the driver";
    }
    // The profile's maker is gone: the next start removes it although it is
    // far younger than a day.
    ASSERT_EQ(profiles().size(), 1u);
    DriverClient again = start();
    again.ok("list_projects");
    EXPECT_TRUE(eventually([&] { return profiles().empty(); })) << "the left profile was not swept";
    EXPECT_EQ(again.finish(), 0);
}

// Stopped, the browser's helpers cannot notice that it has gone: the kernel
// wakes them as their process group is orphaned, and they end.
TEST_F(DriverEnding, AKilledDriverTakesAStoppedBrowserAlong) {
    DriverClient driver = start();
    open_sign_in(driver);
    for (pid_t pid : browser_group(driver.process().pid())) ::kill(pid, SIGSTOP);
    ASSERT_EQ(::kill(driver.process().pid(), SIGKILL), 0);
    EXPECT_EQ(driver.process().wait(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return browser_processes().empty(); }))
        << browser_processes().size() << " stopped browser processes outlived the driver";
}

TEST_F(DriverEnding, EachEndingSignalEndsTheBrowserAndRemovesItsProfileFirst) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        DriverClient driver = start();
        open_sign_in(driver);
        const auto group = browser_group(driver.process().pid());
        ASSERT_FALSE(group.empty());
        ASSERT_EQ(::kill(driver.process().pid(), signal), 0);
        EXPECT_EQ(driver.process().wait(), 128 + signal) << "the driver ends by the signal it got";
        // Not one process of the browser's group is left, not even a zombie.
        for (pid_t pid : group) EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " (signal " << signal << ")";
        EXPECT_TRUE(profiles().empty()) << "signal " << signal << " left the profile";
        EXPECT_TRUE(eventually([&] { return browser_processes().empty(); }))
            << browser_processes().size() << " browser processes outlived the driver (signal " << signal << ")";
    }
}

TEST_F(DriverEnding, ABrowserThatIsNoProgramFailsTheStepAndLeavesNoProfile) {
    const fs::path not_a_program = temp_ / "browser.txt";
    std::ofstream(not_a_program) << "not a program\n";
    DriverClient driver(QUORVELLE_CMD, temp_ / "data",
                        {{"QUORVELLE_CHROME", not_a_program.string()}, {"TMPDIR", tmp().string()}});
    const Json run = held_run(driver, pages_);
    const Json sent = driver.ok("send_step", {{"runId", run["id"]}, {"step", "authorize"}, {"request", nullptr}});
    EXPECT_EQ(sent["steps"][1]["status"], "failed");
    EXPECT_EQ(sent["steps"][1]["error"], "starting " + not_a_program.string() + ": Permission denied (os error 13)");
    EXPECT_TRUE(profiles().empty());
    EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverEnding, ACancelEndsABrowserWhoseWholeTreeIsStopped) {
    DriverClient driver = start();
    open_sign_in(driver);
    // The browser and every helper in its process group.
    const auto tree = browser_group(driver.process().pid());
    ASSERT_FALSE(tree.empty());
    for (pid_t pid : tree) ::kill(pid, SIGSTOP);
    const Json cancelled = driver.call("cancel_step");
    EXPECT_EQ(cancelled["ok"], nullptr);
    const Json ended = driver.next();
    EXPECT_EQ(ended["id"], "sign-in");
    EXPECT_EQ(ended["ok"]["steps"][1]["summary"], "cancelled") << ended.dump();
    EXPECT_TRUE(eventually([&] { return browser_processes().empty(); }))
        << browser_processes().size() << " of " << tree.size() << " stopped browser processes stayed";
    EXPECT_TRUE(profiles().empty());
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
