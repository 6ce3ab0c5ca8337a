// Launching and closing a browser, played by small scripts that behave as a
// browser would (or would not): the command line it gets, the port file it
// writes, how it ends, and what becomes of its profile.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "browser/launch.hpp"
#include "process_state.hpp"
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

// Scripts and profiles live in separate temporary directories, so whatever is found in profiles_
// was put there by a launch and can be checked for leftovers.
class BrowserLaunch : public ::testing::Test {
protected:
    // Puts find_profile in front of the body, which can then use $dir for its profile. Writing the
    // same name again replaces the earlier script, which the test with several bodies relies on.
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = bin_ / name;
        test_files::write_file(path, find_profile + body, true);
        return path;
    }

    // Shortens the waits so that failing launches end quickly: 5 tries 10 ms apart give a script
    // about 50 ms to complete its port file.
    browser::BrowserOptions options() const {
        browser::BrowserOptions quick;
        quick.temp_dir = profiles_.path();
        quick.port_tries = 5;
        quick.port_poll = 10ms;
        quick.close_answer = 50ms;
        quick.close_wait = 50ms;
        return quick;
    }

    // The directory's order is unspecified, so callers look only at how many entries are left.
    std::vector<fs::path> profiles_left() const {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(profiles_.path())) left.push_back(entry.path());
        return left;
    }

    // Launches `executable`; the error text when that failed.
    std::string launch_error(const fs::path& executable) {
        // Remains in place if the launch works, so a test expecting an error sees "<launched>"
        // instead. The browser object itself is released when the coroutine ends.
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

// Signal 0 delivers nothing and only checks the target. Any error other than ESRCH, such as a lack
// of permission, still means that the process exists. So does an ended child that has not been
// waited for, so a false here also shows that the child was reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// A browser that starts helpers of its own, as Chromium does (a zygote, a
// renderer), and tells their ids in its profile.
const std::string browser_with_helpers = R"(
sleep 60 & echo $! > "$dir/helpers"
(sleep 60 & echo $! >> "$dir/helpers"; wait) &
printf '9222\n/devtools/browser/x\n' > "$dir/DevToolsActivePort"
exec sleep 60
)";

// Polls for up to 200 times 10 ms, about two seconds, because the second helper is recorded by a
// background subshell, perhaps after the port file is ready. The list is rebuilt on each try to
// avoid duplicates. If time runs out it returns what it found, and the caller's check of the group
// size fails.
std::vector<pid_t> helpers_of(const browser::Browser& browser) {
    std::vector<pid_t> pids;
    for (int tries = 0; tries < 200 && pids.size() < 2; ++tries) {
        pids.clear();
        std::ifstream in(browser.profile_dir() / "helpers");
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        if (pids.size() < 2) ::usleep(10'000);
    }
    return pids;
}

// Every process of the browser's group: the browser and each of its helpers.
std::vector<pid_t> group_of(const browser::Browser& browser) {
    // The script ends in exec, which replaces the shell without changing its pid, so browser.pid()
    // names the final sleep process and none of the helpers.
    std::vector<pid_t> group = helpers_of(browser);
    group.push_back(browser.pid());
    return group;
}

// Waits a little for the processes to be gone.
bool all_gone(const std::vector<pid_t>& pids) {
    // Sending a signal does not wait for the process to end, so this asks again for up to about
    // two seconds before giving up.
    for (int tries = 0; tries < 200; ++tries) {
        bool any = false;
        for (pid_t pid : pids) any = any || test_processes::running(pid);
        if (!any) return true;
        ::usleep(10'000);
    }
    return false;
}

TEST_F(BrowserLaunch, ReadsTheUrlFromThePortFileAndPassesTheFixedArguments) {
    // The port has spaces around it and both lines end in a carriage return. The URL expected
    // below contains none of that, so both lines must be trimmed before they are joined.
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
        // Compared as a list, so order counts as well as content. Port 0 lets the browser choose a
        // free port, which is why the real one has to be read from the port file.
        std::vector<std::string> expected{
            "--remote-debugging-port=0",
            "--user-data-dir=" + browser.profile_dir().string(),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-features=Translate,OptimizationHints,MediaRouter",
            "--disable-background-networking",
            "--window-size=1000,820",
        };
        // Chromium refuses to run as root with its sandbox on, so the expected list depends on the
        // user running the tests. The switch comes before the start page, which stays last.
        if (::geteuid() == 0) expected.push_back("--no-sandbox");
        expected.push_back("about:blank");
        EXPECT_EQ(arguments, expected);

        // Without a client nothing is sent: the process outstays the wait,
        // is killed, and its profile goes.
        const pid_t pid = browser.pid();
        // close() takes over the browser object, so the pid was copied out beforehand for the
        // check that follows.
        co_await browser::Browser::close(std::move(browser));
        EXPECT_FALSE(process_exists(pid));
    });
    EXPECT_TRUE(profiles_left().empty());
}

// A port file with only its first line counts as not yet written. The launch keeps polling until
// its tries are used up, then fails and removes the profile.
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
    // In the second case $$ is the script's own pid, so it dies by a signal, not with a status.
    // The third leaves half a port file and exits with 0: the early exit is reported, not the
    // missing port, and a status of 0 is still a failure.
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

// The three failures come from starting the program itself: a missing file, a file without execute
// permission, and an executable file in no format the system can run. In each case the profile
// must be gone afterwards.
TEST_F(BrowserLaunch, AnExecutableThatCannotStartRemovesItsProfile) {
    const fs::path missing = bin_ / "no-browser";
    EXPECT_EQ(launch_error(missing), "starting " + missing.string() + ": No such file or directory (os error 2)");
    test_files::write_file(bin_ / "not-executable", "#!/bin/sh\n");
    EXPECT_EQ(launch_error(bin_ / "not-executable"),
              "starting " + (bin_ / "not-executable").string() + ": Permission denied (os error 13)");
    test_files::write_file(bin_ / "not-a-program", "plain text, no interpreter line\n", true);
    EXPECT_EQ(launch_error(bin_ / "not-a-program"),
              "starting " + (bin_ / "not-a-program").string() + ": Exec format error (os error 8)");
    EXPECT_TRUE(profiles_left().empty());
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
        // Goes beyond the end of the process: it must also have been waited for by the time
        // exited() completes, or its pid would still be found.
        EXPECT_FALSE(process_exists(pid));
        // The process is already gone, but the profile is not removed by its end. Closing is still
        // needed for that.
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
        // Only the pid leaves the coroutine. The browser is destroyed at its end without close(),
        // which is the release under test.
        if (launched) pid = launched->pid();
    });
    // Guards the check below, because kill() gives -1 a meaning of its own and addresses many
    // processes. An ASSERT is possible here since the test body is no coroutine.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_exists(pid));
    // The profile stays, unlike after close().
    EXPECT_EQ(profiles_left().size(), 1u);
}

// The browser has two helper processes that would sleep on for a minute. However the browser ends,
// signalling its pid alone would leave them running, so the whole group has to be ended.
TEST_F(BrowserLaunch, EveryEndTakesTheBrowsersWholeProcessGroup) {
    const auto executable = script("browser", browser_with_helpers);
    enum class End { Close, CloseStopped, Release, ExitOfItsOwn };
    for (End end : {End::Close, End::CloseStopped, End::Release, End::ExitOfItsOwn}) {
        std::vector<pid_t> group;
        run([&]() -> awaitable<void> {
            auto launched = co_await browser::Browser::launch(executable, options());
            if (!launched) {
                ADD_FAILURE() << launched.error().text();
                co_return;
            }
            group = group_of(*launched);
            EXPECT_EQ(group.size(), 3u);
            // A group id equal to its own pid makes the browser the leader of a new group. Its
            // helpers inherit that group, so a signal to the negative pid reaches all three
            // processes and not the test itself.
            EXPECT_EQ(::getpgid(launched->pid()), launched->pid()) << "a process group of its own";
            for (pid_t pid : group) EXPECT_EQ(::getpgid(pid), launched->pid());
            switch (end) {
                case End::Close: co_await browser::Browser::close(std::move(*launched)); break;
                // Stops the whole group before closing. A stopped process does not act on an
                // ordinary request to terminate until it is continued, but SIGKILL still ends it.
                case End::CloseStopped:
                    ::kill(-launched->pid(), SIGSTOP);
                    co_await browser::Browser::close(std::move(*launched));
                    break;
                case End::Release: break;
                // Only the browser gets the signal, so its helpers outlive it. They must be gone
                // after close() even though the group's leader has already ended.
                case End::ExitOfItsOwn:
                    ::kill(launched->pid(), SIGTERM);
                    co_await launched->exited();
                    co_await browser::Browser::close(std::move(*launched));
                    break;
            }
        });
        EXPECT_TRUE(all_gone(group)) << "end " << static_cast<int>(end);
        // Clears up after a failed check, so that no sleeping helper outlasts the test. For
        // processes already gone, kill() just returns an error, which is ignored.
        for (pid_t pid : group) ::kill(pid, SIGKILL);
    }
}

}  // namespace
