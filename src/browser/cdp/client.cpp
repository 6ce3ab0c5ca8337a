/*
 * Pairs commands with their answers over one Transport. A call stores a oneshot sender under a
 * fresh id in the shared Pending map, queues the command text and waits on the oneshot until its
 * deadline. The writer coroutine drains that queue into the transport, while the reader coroutine
 * takes the sender back out of the map by the answer's id and resolves it. Messages without a
 * usable id are broadcast to subscribers. Calls and the reader share the map, so it is touched
 * only under its mutex.
 */
#include "browser/cdp/client.hpp"

#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/coro.hpp"
#include "async/oneshot.hpp"
#include "json/codec.hpp"

namespace browser::cdp {

namespace detail {

// What a call's waiter receives.
struct Answer {
    bool refused = false;  // true: `value` is the error member
    nlohmann::json value;
};

struct Pending {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, async::OneshotSender<Answer>> waiters;
};

struct PausedSlot {
    std::mutex mutex;
    // Filled by `start` and emptied by the first `take_paused`.
    std::optional<PausedRequests> receiver;
};

}  // namespace detail

namespace {

using detail::Answer;

// The id of an answer: an integer of zero or more.
std::optional<std::uint64_t> answer_id(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    // The unsigned test comes first because nlohmann also reports unsigned numbers as integers,
    // and one above the int64 range would turn negative in the next test. So 7 gives 7, while -1,
    // 7.0 and "7" give nothing.
    if (id->is_number_unsigned()) return id->get<std::uint64_t>();
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(id->get<std::int64_t>());
    return std::nullopt;
}

// Consumes `message` by moving a member out of it. "error" wins when both members are present;
// with neither, the call succeeds with a null value.
Answer answer_of(nlohmann::json& message) {
    if (auto error = message.find("error"); error != message.end()) return {true, std::move(*error)};
    if (auto result = message.find("result"); result != message.end()) return {false, std::move(*result)};
    return {false, nullptr};
}

bool is_paused_request(const nlohmann::json& message) {
    if (!message.is_object()) return false;
    auto method = message.find("method");
    // get_ref throws on a type mismatch, so is_string has to be tested first.
    return method != message.end() && method->is_string() &&
           method->get_ref<const std::string&>() == "Fetch.requestPaused";
}

asio::awaitable<void> write_commands(std::shared_ptr<Transport> transport, async::QueueReceiver<std::string> queue) {
    for (;;) {
        auto text = co_await queue.receive(asio::use_awaitable);
        if (!text) break;
        const bool sent = co_await transport->write(std::move(*text));
        if (!sent) break;
    }
    // Dropping the queue here makes later calls fail at once.
}

asio::awaitable<void> read_messages(std::shared_ptr<Transport> transport, std::shared_ptr<detail::Pending> pending,
                                    async::QueueSender<nlohmann::json> paused,
                                    async::BroadcastSender<nlohmann::json> events) {
    for (;;) {
        auto message = co_await transport->read();
        // Ending the coroutine destroys `paused`, so the receiver of that queue sees its end after
        // the items still in it.
        if (!message) break;
        if (!message->text) continue;
        auto parsed = json::parse(message->data);
        // Text that does not parse is skipped and the connection goes on.
        if (!parsed) continue;
        nlohmann::json& value = *parsed;
        if (auto id = answer_id(value)) {
            std::optional<async::OneshotSender<Answer>> waiter;
            {
                std::lock_guard lock(pending->mutex);
                if (auto found = pending->waiters.find(*id); found != pending->waiters.end()) {
                    // Moved out under the lock but resolved after it, so other calls can use the
                    // map while the answer is delivered.
                    waiter.emplace(std::move(found->second));
                    pending->waiters.erase(found);
                }
            }
            if (waiter) waiter->send(answer_of(value));
            // An answer whose id has no entry in the map is dropped here; it does not reach the
            // event subscribers.
            continue;
        }
        // This has to come before the broadcast, which moves the value away; a paused request
        // reaches both its own queue and the subscribers.
        if (is_paused_request(value)) paused.send(value);
        events.send(std::move(value));
    }
}

}  // namespace

std::string command_text(std::uint64_t id, const std::string& method, nlohmann::json params,
                         const std::optional<std::string>& session_id) {
    nlohmann::json command = nlohmann::json::object();
    command["id"] = id;
    command["method"] = method;
    command["params"] = std::move(params);
    // The key is left out, rather than set to null, when there is no session.
    if (session_id) command["sessionId"] = *session_id;
    return json::to_compact(command);
}

asio::awaitable<Cdp::Result<Cdp>> Cdp::connect(std::string url) {
    auto transport = co_await open_websocket(std::move(url));
    if (!transport) co_return error::fail(std::move(transport.error()).context("connecting to the browser"));
    co_return start(std::move(*transport));
}

Cdp Cdp::start(std::shared_ptr<Transport> transport, std::chrono::milliseconds limit) {
    auto [writer, outgoing] = async::make_queue<std::string>();
    auto pending = std::make_shared<detail::Pending>();
    async::BroadcastSender<nlohmann::json> events(event_capacity);
    const auto executor = transport->executor();
    asio::co_spawn(executor, write_commands(transport, std::move(outgoing)), async::rethrow);
    auto [paused, paused_receiver] = async::make_queue<nlohmann::json>();
    // `paused` is moved so that the reader holds its only sender; `events` is copied because the
    // client needs its own for `subscribe`.
    asio::co_spawn(executor, read_messages(transport, pending, std::move(paused), events), async::rethrow);

    Cdp client;
    client.writer_.emplace(std::move(writer));
    client.pending_ = std::move(pending);
    // Shared by all copies, so ids stay unique on the connection: fetch_add hands out 1, then 2.
    client.next_id_ = std::make_shared<std::atomic<std::uint64_t>>(1);
    client.events_.emplace(std::move(events));
    client.paused_ = std::make_shared<detail::PausedSlot>();
    client.paused_->receiver.emplace(std::move(paused_receiver));
    client.limit_ = limit;
    return client;
}

asio::awaitable<Cdp::Result<nlohmann::json>> Cdp::call(std::string method, nlohmann::json params,
                                                       std::optional<std::string> session_id) const {
    // Not a coroutine itself: *this is copied when `call` is invoked, not when the result is
    // awaited.
    return send(*this, limit_, std::move(method), std::move(params), std::move(session_id));
}

asio::awaitable<Cdp::Result<nlohmann::json>> Cdp::call_within(std::chrono::milliseconds limit, std::string method,
                                                              nlohmann::json params,
                                                              std::optional<std::string> session_id) const {
    // With the default limit of 30 s, 5 s stays 5 s and 60 s becomes 30 s.
    return send(*this, std::min(limit, limit_), std::move(method), std::move(params), std::move(session_id));
}

// A coroutine of its own, holding a copy of the client, so that a call stays
// sound whatever becomes of the handle it was made on.
asio::awaitable<Cdp::Result<nlohmann::json>> Cdp::send(Cdp self, std::chrono::milliseconds limit, std::string method,
                                                       nlohmann::json params, std::optional<std::string> session_id) {
    const std::uint64_t id = self.next_id_->fetch_add(1);
    auto [waiter, answer] = async::make_oneshot<Answer>();
    {
        std::lock_guard lock(self.pending_->mutex);
        // Registered before the command is queued: the reader could otherwise meet the answer
        // first, find no entry and discard it, and the call would time out.
        self.pending_->waiters.insert_or_assign(id, std::move(waiter));
    }
    if (!self.writer_->send(command_text(id, method, std::move(params), session_id)))
        co_return error::fail(error::Chain("the browser connection is closed"));
    // The clock starts once the command is queued, so time spent waiting for the writer counts
    // against the limit.
    const auto deadline = async::Clock::now() + limit;
    auto got = co_await answer.receive_until(deadline, asio::use_awaitable);
    if (!got) co_return error::fail(error::Chain(method + ": no answer"));
    if (got->refused) co_return error::fail(error::Chain(method + ": " + json::to_compact(got->value)));
    co_return std::move(got->value);
}

Events Cdp::subscribe() const { return events_->subscribe(); }

std::optional<PausedRequests> Cdp::take_paused() const {
    std::lock_guard lock(paused_->mutex);
    // A plain move would leave the optional engaged with an emptied receiver; the exchange clears
    // it, so later calls get nothing.
    return std::exchange(paused_->receiver, std::nullopt);
}

}  // namespace browser::cdp
