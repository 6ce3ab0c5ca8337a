#pragma once
// The DevTools client: one connection to a browser, over which commands are
// sent and answered and on which the browser's events arrive. It knows no
// DevTools domain: apart from recognising "Fetch.requestPaused" it moves
// JSON values.
//
// A Cdp is a cheap handle; every copy shares the connection. Two detached
// tasks serve it: the writer sends the queued commands in order and lives
// until the last copy is gone or a send fails; the reader routes answers to
// their calls by id and hands every other message to the event broadcast
// (and the paused requests to their own queue), and lives until the
// browser's side of the connection ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "async/broadcast.hpp"
#include "async/queue.hpp"
#include "browser/cdp/transport.hpp"
#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser::cdp {

// Events kept for a subscriber that has not read them yet.
inline constexpr std::size_t event_capacity = 16384;
inline constexpr std::chrono::milliseconds answer_limit{30'000};

using Events = async::BroadcastReceiver<nlohmann::json>;
using PausedRequests = async::QueueReceiver<nlohmann::json>;

namespace detail {
struct Pending;
struct PausedSlot;
}  // namespace detail

class Cdp {
public:
    template <class T> using Result = error::Result<T, error::Chain>;

    // Opens the WebSocket at `url` and starts both tasks. The failure has
    // the context "connecting to the browser".
    static asio::awaitable<Result<Cdp>> connect(std::string url);

    // A client over an open transport, both tasks started on its executor.
    // `limit` bounds each call's wait for its answer.
    static Cdp start(std::shared_ptr<Transport> transport, std::chrono::milliseconds limit = answer_limit);

    // Sends one command and waits for its answer: the result value, or the
    // failure "{method}: {error as compact JSON}" when the browser refused
    // it, "{method}: no answer" when none came in time, "the browser
    // connection is closed" when nothing can be sent any more.
    asio::awaitable<Result<nlohmann::json>> call(std::string method, nlohmann::json params,
                                                 std::optional<std::string> session_id = std::nullopt) const;

    // As `call`, waiting at most `limit` (and never longer than a call does).
    asio::awaitable<Result<nlohmann::json>> call_within(std::chrono::milliseconds limit, std::string method,
                                                        nlohmann::json params,
                                                        std::optional<std::string> session_id = std::nullopt) const;

    // Every event that arrives from now on, in arrival order.
    Events subscribe() const;

    // The queue of whole "Fetch.requestPaused" messages, the first time it is
    // asked for, from whichever copy; nothing after that. It ends when the
    // reader ends.
    std::optional<PausedRequests> take_paused() const;

private:
    Cdp() = default;

    static asio::awaitable<Result<nlohmann::json>> send(Cdp self, std::chrono::milliseconds limit, std::string method,
                                                        nlohmann::json params, std::optional<std::string> session_id);

    std::optional<async::QueueSender<std::string>> writer_;
    std::shared_ptr<detail::Pending> pending_;
    std::shared_ptr<std::atomic<std::uint64_t>> next_id_;
    std::optional<async::BroadcastSender<nlohmann::json>> events_;
    std::shared_ptr<detail::PausedSlot> paused_;
    std::chrono::milliseconds limit_ = answer_limit;
};

// The compact text of one command: {"id","method","params"[,"sessionId"]}.
std::string command_text(std::uint64_t id, const std::string& method, nlohmann::json params,
                         const std::optional<std::string>& session_id);

}  // namespace browser::cdp
