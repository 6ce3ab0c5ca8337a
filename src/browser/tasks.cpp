/*
 * Two loops live off one DevTools connection. The collector stamps each broadcast event and stores
 * it in the shared Recording; the handler answers each paused request and passes the first caught
 * URL on through a oneshot sender. The functions between them read paused requests and build the
 * JSON for the answers. Masking happens before an event is stored, so the session's copy holds
 * events in their recorded form.
 */
#include "browser/tasks.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "browser/session.hpp"
#include "crypto/base64.hpp"
#include "json/access.hpp"
#include "mask/mask.hpp"
#include "protocol/redirect.hpp"
#include "url/url.hpp"

namespace browser {

namespace asio = boost::asio;
using nlohmann::json;

void Recording::append(json event) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    try {
        // Growing the vector can throw. The mark is set before the exception goes on, so that a
        // later copy is empty instead of silently missing an event.
        events_.push_back(std::move(event));
    } catch (...) {
        broken_ = true;
        throw;
    }
}

std::vector<json> Recording::copy() const {
    std::lock_guard lock(mutex_);
    if (broken_) return {};
    try {
        // Copying allocates and can throw too, which is why broken_ is mutable: this const method
        // has to set it.
        return events_;
    } catch (...) {
        broken_ = true;
        throw;
    }
}

void Recording::break_lock() {
    std::lock_guard lock(mutex_);
    broken_ = true;
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The clock never runs backwards, so a start taken earlier gives no negative count that the
    // cast would wrap; 1999.7 ms becomes 1999.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

json recorded_event(const json& event, std::uint64_t ms, bool keep_cookie_values) {
    json recorded = keep_cookie_values ? event : mask::mask_event_cookies(event);
    // Indexing by key throws on an array, text or number, so callers must pass an object, as
    // collect_events does.
    recorded["quorvelle_ms"] = ms;
    return recorded;
}

asio::awaitable<void> collect_events(std::chrono::steady_clock::time_point clock, cdp::Events events,
                                     std::shared_ptr<Recording> recording, bool keep_cookie_values) {
    using Kind = async::Received<json>::Kind;
    for (;;) {
        auto next = co_await events.receive(asio::use_awaitable);
        if (next.kind == Kind::Closed) break;
        if (next.kind == Kind::Lagged) {
            // A lag notice carries a count and no event; the loop goes on with what can still be
            // received.
            recording->add_lost(next.missed);
            continue;
        }
        // The browser sends only objects; anything else has no place for
        // its time and is not recorded.
        if (!next.value || !next.value->is_object()) continue;
        // This is the time the collector got to the event, so one that waited in the queue is
        // stamped late.
        const auto ms = ms_since(clock);
        recording->append(recorded_event(*next.value, ms, keep_cookie_values));
    }
}

std::string paused_url(const json& paused) {
    const auto& request = ::json::member_or_null(::json::member_or_null(paused, "params"), "request");
    const std::string* url = ::json::string_member(request, "url");
    return url ? *url : std::string();
}

namespace {

json request_id_of(const json& paused) {
    return ::json::member_or_null(::json::member_or_null(paused, "params"), "requestId");
}

const std::string& caught_page_base64() {
    // Encoded once, on first use, because Fetch.fulfillRequest takes its body as base64.
    static const std::string text =
        crypto::base64::encode(caught_page, crypto::base64::Alphabet::Standard, crypto::base64::Padding::With);
    return text;
}

}  // namespace

json fulfil_params(const json& paused) {
    return json{
        {"requestId", request_id_of(paused)},
        {"responseCode", 200},
        {"responseHeaders", json::array({json{{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}}})},
        {"body", caught_page_base64()},
    };
}

std::optional<std::string> favicon_of(std::string_view redirect_uri) {
    auto parsed = url::parse(redirect_uri);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || !parsed->host()) return std::nullopt;
    std::string icon = parsed->scheme() + "://" + *parsed->host();
    if (auto port = parsed->port()) icon += ":" + std::to_string(*port);
    return icon + "/favicon.ico";
}

json no_icon_params(const json& paused) {
    return json{{"requestId", request_id_of(paused)}, {"responseCode", 404}, {"responseHeaders", json::array()}};
}

namespace {

bool is_icon_request(std::string_view url, const std::optional<std::string>& icon) {
    if (!icon || !url.starts_with(*icon)) return false;
    // The prefix test and the size comparison keep the index in range. An address ending in
    // /favicon.ico?v=2 matches, /favicon.icon does not.
    return url.size() == icon->size() || url[icon->size()] == '?' || url[icon->size()] == '#';
}

}  // namespace

asio::awaitable<void> intercept_paused(cdp::Cdp client, cdp::PausedRequests paused, std::string redirect_uri,
                                       std::string session_id, async::OneshotSender<std::string> caught) {
    // Held in an optional so that it can be used up: later requests to the redirect URI still get
    // the page but are not reported.
    std::optional<async::OneshotSender<std::string>> unused(std::move(caught));
    const std::optional<std::string> icon = favicon_of(redirect_uri);
    for (;;) {
        auto next = co_await paused.receive(asio::use_awaitable);
        if (!next) break;
        const std::string url = paused_url(*next);
        // Tested before the icon, so a request that fits both counts as the catch.
        if (protocol::redirect::is_request_to(url, redirect_uri)) {
            // The catch is reported only once the browser has its page (or
            // the call has failed), so the page is on screen when the
            // session starts closing.
            json fulfil = fulfil_params(*next);
            auto answered = co_await client.call("Fetch.fulfillRequest", std::move(fulfil), session_id);
            (void)answered;
            if (unused) {
                unused->send(url);  // a session that has already ended drops it
                unused.reset();
            }
        } else if (is_icon_request(url, icon)) {
            json no_icon = no_icon_params(*next);
            auto answered = co_await client.call("Fetch.fulfillRequest", std::move(no_icon), session_id);
            (void)answered;
        } else {
            // The Fetch pattern ends in a wildcard, so for /cb a request to /cb2 is paused as
            // well; it would hang unless continued here.
            json go_on = {{"requestId", request_id_of(*next)}};
            auto answered = co_await client.call("Fetch.continueRequest", std::move(go_on), session_id);
            (void)answered;
        }
    }
    // The stream ended: the connection is gone. Dropping an unused sender
    // tells the session that no catch will come.
}

}  // namespace browser
