#pragma once
// What a browsing session hands back to the step pipeline: how it ended and
// every DevTools event it recorded. The session runs behind a function of
// `steps::Services`, so the pipeline knows it only by these plain values.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/oneshot.hpp"
#include "error/result.hpp"

namespace browser {

// How a browsing session ended.
struct Ended {
    // The browser requested the redirect URI: that request's URL, as the browser gave it.
    struct Caught {
        std::string url;
        friend bool operator==(const Caught&, const Caught&) = default;
    };
    // The browser process ended, or its DevTools connection closed, before any catch.
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };
    // The cancel signal came, or its sender was dropped without sending.
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    // 600 seconds passed after the navigation was answered.
    struct TimedOut {
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };

    std::variant<Caught, Closed, Cancelled, TimedOut> how;

    static Ended caught(std::string url) { return {Caught{std::move(url)}}; }
    static Ended closed() { return {Closed{}}; }
    static Ended cancelled() { return {Cancelled{}}; }
    static Ended timed_out() { return {TimedOut{}}; }

    friend bool operator==(const Ended&, const Ended&) = default;
};

// The result of a session that got past its set-up, whatever its end. A plain
// value that owns its parts; it has no JSON form of its own.
struct Browsed {
    // Every DevTools message recorded, in arrival order: the browser's whole
    // object with "quorvelle_ms" added (milliseconds on the session's clock),
    // cookie values masked unless they were to be kept.
    std::vector<nlohmann::json> events;
    std::string session_id;    // of the attached page: the recorder keeps only its events
    std::string redirect_uri;  // the address intercepted; may be empty
    Ended end;
    std::uint64_t lost_events = 0;  // missed because the collector fell behind
    std::int64_t started_at = 0;    // the step's start (ms): an event's time is this plus its quorvelle_ms

    friend bool operator==(const Browsed&, const Browsed&) = default;
};

// A session's result, or why it could not be set up.
using Outcome = error::Result<Browsed, std::string>;

// The receiving end of the browser slot's cancel signal, which carries no
// value: a sent signal, or its sender dropped, cancels the session.
using CancelReceiver = async::OneshotReceiver<error::Unit>;

}  // namespace browser
