#pragma once
// One front-channel step in a browser of its own: launch it with a throw-away
// profile, attach to its page, arm the catch of the redirect URI, open the
// step's address, record every DevTools event, and end at the first of: the
// catch, the browser going away, the cancel signal, the time limit. The
// browser is closed and its profile removed before the recording is handed
// back.
//
// The catch happens inside the browser: requests to the redirect URI are
// paused by the Fetch domain and answered with the caught page, so nothing
// reaches the client's port.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "browser/launch.hpp"
#include "browser/outcome.hpp"

namespace browser {

// The page the browser shows in place of the redirect URI's answer.
inline constexpr std::string_view caught_page =
    "<!doctype html><meta charset='utf-8'><title>Caught by Quorvelle</title>"
    "<body style='font:16px system-ui;padding:3em;max-width:36em;margin:auto;color:#1a1d23'>"
    "<h1 style='font-size:1.4em'>Quorvelle caught the redirect</h1>"
    "<p>It never left this browser. This window closes by itself; the step's result is in Quorvelle.</p>";

// How long the stages may take and where profiles go; the defaults are the
// program's, tests shorten them.
struct BrowseOptions {
    BrowserOptions browser;
    // From the answer to the navigation until the session gives up.
    std::chrono::milliseconds wait_limit{600'000};
    // The caught page stays on screen this long before the browser closes.
    std::chrono::milliseconds catch_pause{1'500};
    // Told how the wait ended, before the browser is closed: for measuring.
    std::function<void(const Ended&)> on_end;
};

// The Fetch.enable URL pattern for requests that begin with the redirect
// URI: "*", "?" and "\" escaped with a backslash, then "*".
std::string fetch_pattern(std::string_view redirect_uri);

// Performs one browser step. The result is a Browsed whenever the set-up
// succeeded, whatever the end; otherwise the failure as one line, the
// outermost context first. Only http and https addresses are opened. The
// cancel signal, sent or dropped, is heeded once the page is open.
boost::asio::awaitable<Outcome> browse(std::filesystem::path browser, std::string url, std::string redirect_uri,
                                       CancelReceiver cancel, std::int64_t started_at, bool keep_cookie_values,
                                       BrowseOptions options = {});

}  // namespace browser
