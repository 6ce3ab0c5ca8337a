// Launching and closing a browser, played by small scripts that behave as a
// browser would (or would not): the command line it gets, the port file it
// writes, how it ends, and what becomes of its profile.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "browser/launch.hpp"
#include "run_async.hpp"
#include "temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using test_async::run;
using namespace std::chrono_literals;

// A script that finds its profile in its arguments, runs `body` there and
// then stays until it is killed.
const std::string find_profile = R"(#!/bin/sh
for a in "$@"; do case "$a" in --user-data-dir=*) dir="${a#--user-data-dir=}";; esac; done
)";

class BrowserLaunch : public ::testing::Test {
protected:
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = bin_ / name;
        test_files::write_file(path, find_profile + body, true);
        return path;
    }

    browser::BrowserOptions options() const {
        browser::BrowserOptions quick;
        quick.temp_dir = profiles_.path();
        quick.port_tries = 5;
        quick.port_poll = 10ms;
        quick.close_answer = 50ms;
        quick.close_wait = 50ms;
        return quick;
    }

    std::vector<fs::path> profiles_left() const {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(profiles_.path())) left.push_back(entry.path());
        return left;
    }

    // Launches `executable`; the error text when that failed.
    std::string launch_error(const fs::path& executable) {
        std::string text = "<launched>";
        run([&]() -> awaitable<void> {
            auto browser = co_await browser::Browser::launch(executable, options());
            if (!browser) text = browser.error().text();
        });
        return text;
    }

    test_files::TempDir bin_;
    test_files::TempDir profiles_;
};

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST_F(BrowserLaunch, ReadsTheUrlFromThePortFileAndPassesTheFixedArguments) {
    const auto executable = script("browser", R"(
printf '%s\n' "$@" > "$dir/arguments"
printf ' 9222 \r\n/devtools/browser/abc-1\r\n' > "$dir/DevToolsActivePort"
exec sleep 60
)");
    run([&]() -> awaitable<void> {
        auto launched = co_await browser::Browser::launch(executable, options());
        EXPECT_TRUE(launched) << launched.error().text();
        if (!launched) co_return;
        browser::Browser browser = std::move(*launched);
        EXPECT_EQ(browser.ws_url(), "ws://127.0.0.1:9222/devtools/browser/abc-1");
        EXPECT_EQ(browser.profile_dir().parent_path(), profiles_.path());

        std::ifstream in(browser.profile_dir() / "arguments");
        std::vector<std::string> arguments;
        for (std::string line; std::getline(in, line);) arguments.push_back(line);
        std::vector<std::string> expected{
            "--remote-debugging-port=0",
            "--user-data-dir=" + browser.profile_dir().string(),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-features=Translate,OptimizationHints,MediaRouter",
            "--disable-background-networking",
            "--window-size=1000,820",
        };
        if (::geteuid() == 0) expected.push_back("--no-sandbox");
        expected.push_back("about:blank");
        EXPECT_EQ(arguments, expected);

        // Without a client nothing is sent: the process outstays the wait,
        // is killed, and its profile goes.
        const pid_t pid = browser.pid();
        co_await browser::Browser::close(std::move(browser));
        EXPECT_FALSE(process_exists(pid));
    });
    EXPECT_TRUE(profiles_left().empty());
}

TEST_F(BrowserLaunch, KeepsWaitingWhileThePortFileIsIncomplete) {
    const auto executable = script("browser", R"(
printf '9222' > "$dir/DevToolsActivePort"
exec sleep 60
)");
    EXPECT_EQ(launch_error(executable), "the browser did not open its DevTools port");
    EXPECT_TRUE(profiles_left().empty());
}

TEST_F(BrowserLaunch, ReportsABrowserThatEndsAtOnce) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"exit 1", "the browser exited as soon as it started (exit status: 1)"},
        {"kill -KILL $$", "the browser exited as soon as it started (signal: 9 (SIGKILL))"},
        {"printf '9222\\n' > \"$dir/DevToolsActivePort\"; exit 0",
         "the browser exited as soon as it started (exit status: 0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launch_error(script("browser", c.body)), c.error);
        EXPECT_TRUE(profiles_left().empty()) << c.body;
    }
}

TEST_F(BrowserLaunch, AnExecutableThatCannotStartLeavesItsProfileForTheSweep) {
    const fs::path missing = bin_ / "no-browser";
    EXPECT_EQ(launch_error(missing), "starting " + missing.string() + ": No such file or directory (os error 2)");
    test_files::write_file(bin_ / "not-executable", "#!/bin/sh\n");
    EXPECT_EQ(launch_error(bin_ / "not-executable"),
              "starting " + (bin_ / "not-executable").string() + ": Permission denied (os error 13)");
    const auto left = profiles_left();
    EXPECT_EQ(left.size(), 2u);
    for (const auto& profile : left) EXPECT_TRUE(profile.filename().string().starts_with(browser::profile_prefix));
}

TEST_F(BrowserLaunch, ExitedCompletesWhenTheProcessEnds) {
    const auto executable = script("browser", R"(
printf '9222\n/devtools/browser/x\n' > "$dir/DevToolsActivePort"
exec sleep 60
)");
    run([&]() -> awaitable<void> {
        auto launched = co_await browser::Browser::launch(executable, options());
        if (!launched) {
            ADD_FAILURE() << launched.error().text();
            co_return;
        }
        ::kill(launched->pid(), SIGTERM);
        co_await launched->exited();
        const pid_t pid = launched->pid();
        EXPECT_FALSE(process_exists(pid));
        co_await browser::Browser::close(std::move(*launched));
    });
    EXPECT_TRUE(profiles_left().empty());
}

TEST_F(BrowserLaunch, ReleasingABrowserKillsItButKeepsTheProfile) {
    const auto executable = script("browser", R"(
printf '9222\n/devtools/browser/x\n' > "$dir/DevToolsActivePort"
exec sleep 60
)");
    pid_t pid = -1;
    run([&]() -> awaitable<void> {
        auto launched = co_await browser::Browser::launch(executable, options());
        if (launched) pid = launched->pid();
    });
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_exists(pid));
    EXPECT_EQ(profiles_left().size(), 1u);
}

}  // namespace
