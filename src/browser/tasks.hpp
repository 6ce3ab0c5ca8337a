#pragma once
// The two tasks a browsing session runs beside the DevTools client's writer
// and reader: the event collector, which records every broadcast event, and
// the request-interception handler, which answers the paused requests and
// reports the first one to the redirect URI. Neither is ever joined: both end
// once the browser's DevTools connection has closed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "async/oneshot.hpp"
#include "browser/cdp/client.hpp"

namespace browser {

// The events a session has recorded so far, shared by the collector (which
// appends) and the session (which copies them once, at the end). The lock
// is held for one append or the one copy; an exception while it is held
// marks it broken, after which nothing is appended and the copy is empty.
class Recording {
public:
    void append(nlohmann::json event);
    std::vector<nlohmann::json> copy() const;
    void add_lost(std::uint64_t count) { lost_.fetch_add(count); }
    std::uint64_t lost() const { return lost_.load(); }

    // What an exception while the lock is held leaves behind.
    void break_lock();

private:
    mutable std::mutex mutex_;
    mutable bool broken_ = false;
    std::vector<nlohmann::json> events_;
    std::atomic<std::uint64_t> lost_{0};
};

// Milliseconds since `start`, whole ones, the remainder dropped.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start);

// One event as the collector records it: cookie values masked unless kept,
// "quorvelle_ms" set (replacing any value under that key).
nlohmann::json recorded_event(const nlohmann::json& event, std::uint64_t ms, bool keep_cookie_values);

// Records every event of `events` until the broadcast ends; events lost by
// falling behind are counted.
boost::asio::awaitable<void> collect_events(std::chrono::steady_clock::time_point clock, cdp::Events events,
                                            std::shared_ptr<Recording> recording, bool keep_cookie_values);

// The URL of a paused request: params.request.url, "" when not a text.
std::string paused_url(const nlohmann::json& paused);

// The params of "Fetch.fulfillRequest" that answer a paused request with the
// caught page.
nlohmann::json fulfil_params(const nlohmann::json& paused);

// The icon address of the redirect URI's origin ("{origin}/favicon.ico"),
// which a browser asks for once it shows the caught page; nothing when the
// redirect URI is no http or https URL.
std::optional<std::string> favicon_of(std::string_view redirect_uri);

// The params of "Fetch.fulfillRequest" that answer that icon request with an
// empty 404, so that it never reaches the client either.
nlohmann::json no_icon_params(const nlohmann::json& paused);

// Answers each paused request in arrival order: a request to the redirect
// URI gets the caught page and, the first time, its URL goes to `caught`;
// the icon request of its origin gets an empty 404; every other one
// continues unchanged. Ends with the stream of paused
// requests, dropping `caught` when it was not used.
boost::asio::awaitable<void> intercept_paused(cdp::Cdp client, cdp::PausedRequests paused, std::string redirect_uri,
                                              std::string session_id, async::OneshotSender<std::string> caught);

}  // namespace browser
