/*
 * Starts a browser on a fresh profile directory, learns its DevTools URL by polling a file that
 * the browser writes there, and later ends the process and deletes the profile. Child, profile
 * path and URL travel together in one Browser value, which launch fills and close consumes. The
 * process has to end before its profile is deleted, since a live browser keeps writing into that
 * directory.
 */
#include "browser/launch.hpp"

#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/coro.hpp"
#include "error/os_error.hpp"
#include "error/try.hpp"
#include "files/read.hpp"

namespace browser {

namespace {

namespace fs = std::filesystem;

// A port file is a few dozen bytes; anything this long is not one.
constexpr std::size_t port_file_most = 65536;

}  // namespace

std::vector<std::string> browser_arguments(const fs::path& profile, bool as_root) {
    // Port 0 lets the browser pick a free port itself, which is why launch must read the real one
    // from the port file.
    std::vector<std::string> args{
        "--remote-debugging-port=0",
        "--user-data-dir=" + profile.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate,OptimizationHints,MediaRouter",
        "--disable-background-networking",
        "--window-size=1000,820",
    };
    if (as_root) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    return args;
}

asio::awaitable<Browser::Result<Browser>> Browser::launch(fs::path executable, BrowserOptions options) {
    auto profile = CO_TRY(create_profile_dir(options.temp_dir));

    const auto executor = co_await asio::this_coro::executor;
    auto child = async::Child::spawn(executor, executable, browser_arguments(profile, ::geteuid() == 0));
    if (!child) {
        // No Browser owns the profile yet, so a failed start has to remove it here.
        remove_profile_dir(profile);
        co_return error::fail(
            error::Chain(error::os_error_text(child.error())).context("starting " + executable.string()));
    }
    // The locals child, profile and options are moved from after this line; reach them through
    // browser.
    Browser browser(std::move(*child), std::move(profile), std::move(options));
    const fs::path port_file = browser.profile_dir_ / port_file_name;

    for (int attempt = 0; attempt < browser.options_.port_tries; ++attempt) {
        // A failed read, or a text that devtools_url turns down, only uses up one try.
        if (auto text = files::read_small_text(port_file, port_file_most)) {
            if (auto url = devtools_url(*text)) {
                browser.ws_url_ = std::move(*url);
                co_return std::move(browser);
            }
        }
        auto ended = browser.child_.try_wait();
        // Only a successful check that carries an exit status ends the launch; a failed check is
        // passed over and polling goes on.
        if (ended && *ended) {
            browser.remove_profile();
            co_return error::fail(error::Chain("the browser exited as soon as it started (" + (*ended)->text() + ")"));
        }
        co_await async::pause(browser.options_.port_poll);
    }
    co_await browser.kill_and_wait();
    browser.remove_profile();
    co_return error::fail(error::Chain("the browser did not open its DevTools port"));
}

asio::awaitable<void> Browser::exited() {
    auto ignored = co_await child_.wait();
    (void)ignored;
}

asio::awaitable<void> Browser::close(Browser browser, std::optional<cdp::Cdp> client) {
    if (client) {
        // The answer is dropped because the bounded wait and the kill below deal with a browser
        // that does not react.
        auto ignored =
            co_await client->call_within(browser.options_.close_answer, "Browser.close", nlohmann::json::object());
        (void)ignored;
        client.reset();
    }
    const bool ended = co_await browser.child_.wait_for(browser.options_.close_wait);
    if (!ended) co_await browser.kill_and_wait();
    browser.remove_profile();
}

void Browser::remove_profile() const { remove_profile_dir(profile_dir_); }

// The children must end first: remove_open_profiles empties the shared list and gives each
// directory ten tries, so a browser still writing could leave its directory behind.
void end_open_browsers() {
    async::end_children();
    remove_open_profiles();
}

asio::awaitable<void> Browser::kill_and_wait() {
    // When kill gives false the first wait is skipped, but the one below still runs.
    if (child_.kill()) {
        auto ended = co_await child_.wait();
        (void)ended;
    }
    auto again = co_await child_.wait();
    (void)again;
}

}  // namespace browser
