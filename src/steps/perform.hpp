#pragma once
// The second stage of a step: carrying its Plan out. This is the only stage
// that waits on the network or the browser, and it holds no lock.
//
// Threads: `perform` is a coroutine on the caller's executor (the command's
// task on the asynchronous runtime). The back-channel sender blocks until the
// answer is in, so a Send plan's requests run one after the other on
// `Services::blocking` (a thread pool), never on the caller's thread; the
// browsing session is awaited on the caller's executor; signing is local and
// quick, and runs in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "browser/outcome.hpp"
#include "model/hop.hpp"
#include "steps/pipeline.hpp"

namespace steps {

// What performing reaches beyond the engine. The program wires in the
// browsing session and the front-channel recorder; tests put fakes there.
struct Services {
    // `browser::browse`: the browser executable, the address to open,
    // the redirect URI to catch, the cancel receiver, the step's start (ms)
    // and whether cookie values are kept.
    using Browse = std::function<boost::asio::awaitable<browser::Outcome>(
        std::filesystem::path browser, std::string url, std::string redirect_uri, browser::CancelReceiver cancel,
        std::int64_t started_at, bool keep_cookie_values)>;
    // `browser::front_channel`: the hops of a session's events.
    using FrontChannel = std::function<std::vector<model::Hop>(
        const std::vector<nlohmann::json>& events, std::string_view session_id, std::string_view redirect_uri,
        std::int64_t started_at, bool keep_cookie_values)>;

    Browse browse;                          // empty: no browser step can be performed
    FrontChannel front_channel;             // empty: a browser step records no hops
    boost::asio::any_io_executor blocking;  // where back-channel requests wait; required for a Send plan
};

// Never fails: every failure is carried inside the Done. `services` must
// outlive the operation. Make the awaitable apart from the co_await that
// waits for it (async/coro.hpp).
boost::asio::awaitable<Done> perform(Plan plan, Means means, const Services& services);

// The signing step of the JWT bearer workflow: a JWT signed locally with the
// private key held in memory, from the run's assertion header and claims.
// Reads only the configuration, the private key and the time of the
// credentials.
error::Result<std::string, std::string> sign(const backchannel::Credentials& credentials);

// A Send plan performed on the calling thread, which it blocks: the request,
// then the key-set request when the answer holds an ID token.
Done send(const Plan::Send& plan, const backchannel::Credentials& credentials, std::int64_t started_at);

}  // namespace steps
