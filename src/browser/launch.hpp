#pragma once
// A launched browser: the child process, its throw-away profile and the
// DevTools WebSocket URL it told. Owned by one task at a time. The browser
// and every process it starts make one process group, which each end kills;
// the kernel kills the browser when this program ends. Releasing a Browser
// without `close` kills it and leaves the profile, which the program's end
// or the next start-up sweep removes. A launch that fails removes its own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/child.hpp"
#include "browser/cdp/client.hpp"
#include "browser/profiles.hpp"
#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser {

namespace asio = boost::asio;

// Where profiles go and how long each stage may take; the defaults are the
// program's.
struct BrowserOptions {
    std::filesystem::path temp_dir = browser::temp_dir();
    // The port file is looked at every 10 ms for up to 20 s: the browser
    // writes it within a few hundred ms, and a coarser poll would add half
    // its interval to every browser step on average.
    int port_tries = 2000;
    std::chrono::milliseconds port_poll{10};
    std::chrono::milliseconds close_answer{5000};  // for "Browser.close"
    std::chrono::milliseconds close_wait{5000};    // for the process to end before it is killed
};

// The arguments after the executable: the DevTools port, the profile, a
// quiet first start, a fixed window and a blank page. "--no-sandbox" only
// when running as root, where the browser refuses to start otherwise.
std::vector<std::string> browser_arguments(const std::filesystem::path& profile, bool as_root);

// For the end of the program, from any thread: kills every browser still
// running with its whole process group, waits for each to end, then removes
// every profile still on disk. Nothing launches afterwards. Blocks.
void end_open_browsers();

class Browser {
public:
    template <class T> using Result = error::Result<T, error::Chain>;

    // Creates a profile, starts `executable` on it and waits until the
    // browser tells its DevTools URL in the profile's port file.
    static asio::awaitable<Result<Browser>> launch(std::filesystem::path executable, BrowserOptions options = {});

    // Completes once the process has ended (also when waiting fails, or
    // when the wait is cancelled).
    asio::awaitable<void> exited();

    // Ends the browser: "Browser.close" through `client` when given, a
    // bounded wait, a kill when it is still running, then the profile's
    // removal. Never fails.
    static asio::awaitable<void> close(Browser browser, std::optional<cdp::Cdp> client = std::nullopt);

    // Removes the profile directory (blocking, up to 5.5 s when it resists).
    void remove_profile() const;

    const std::filesystem::path& profile_dir() const { return profile_dir_; }
    const std::string& ws_url() const { return ws_url_; }
    pid_t pid() const { return child_.id(); }

private:
    Browser(async::Child child, std::filesystem::path profile_dir, BrowserOptions options)
        : child_(std::move(child)), profile_dir_(std::move(profile_dir)), options_(std::move(options)) {}

    // Kill, then wait for the end (twice, as a closing wait does).
    asio::awaitable<void> kill_and_wait();

    async::Child child_;
    std::filesystem::path profile_dir_;
    std::string ws_url_;
    BrowserOptions options_;
};

}  // namespace browser
