// The DevTools client over an in-memory connection: command texts, routing
// of answers by id, events and paused requests, lag, and what happens when
// either side of the connection goes away.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/oneshot.hpp"
#include "browser/cdp/client.hpp"
#include "fake_peer.hpp"
#include "run_async.hpp"

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;
using test_async::run;

using CallResult = browser::cdp::Cdp::Result<json>;
using Kind = async::Received<json>::Kind;

// The answer limit given to Cdp::start by tests in which a call has to run out. Those tests wait
// this long for real, so it is short; the late-answer test also needs its second call answered
// within it.
constexpr std::chrono::milliseconds short_limit{50};

// Flattens the three possible outcomes into one string, so a single comparison covers a missing
// result, a value and an error. The JSON library keeps object keys sorted and dump() adds no
// spaces, so expected texts must list keys alphabetically: {"b":1,"a":[true]} is described as ok
// {"a":[true],"b":1}.
std::string describe(const std::optional<CallResult>& result) {
    if (!result) return "<no result>";
    if (result->ok()) return "ok " + result->value().dump();
    return "err " + result->error().text();
}

// Starts one call as a task of its own; its result arrives on the receiver.
async::OneshotReceiver<CallResult> spawn_call(asio::any_io_executor executor, browser::cdp::Cdp client,
                                              std::string method, json params = json::object(),
                                              std::optional<std::string> session = std::nullopt) {
    auto [sender, receiver] = async::make_oneshot<CallResult>();
    // The closure holds its own copies of the client, method, parameters and session, because
    // spawn_call returns before the call has finished and references to its parameters would
    // dangle. The copied client also stays alive until the task ends.
    asio::co_spawn(
        executor,
        [client, method, params, session, sender = std::move(sender)]() mutable -> awaitable<void> {
            auto result = co_await client.call(method, params, session);
            sender.send(std::move(result));
        },
        asio::detached);
    // A structured binding is not moved from implicitly by a return statement, so the move has to
    // be written out.
    return std::move(receiver);
}

// The receiver is taken by reference and must outlive the wait, so callers keep it in a local
// variable or a vector. An empty optional means that the receiver ended without a result, which
// describe() prints as "<no result>".
awaitable<std::optional<CallResult>> outcome(async::OneshotReceiver<CallResult>& receiver) {
    co_return co_await receiver.receive(use_awaitable);
}

// Compares whole texts, so spacing and key order count. Empty parameters are still written as {},
// while a missing session leaves the sessionId key out altogether.
TEST(CdpCommands, AreCompactWithTheSessionIdLast) {
    EXPECT_EQ(browser::cdp::command_text(1, "Browser.close", json::object(), std::nullopt),
              R"({"id":1,"method":"Browser.close","params":{}})");
    // The parameters are given as url before b and z before a, and come out sorted at both levels.
    // The top-level order id, method, params, sessionId is alphabetical too.
    EXPECT_EQ(
        browser::cdp::command_text(7, "Page.navigate", json{{"url", "about:blank"}, {"b", {{"z", 1}, {"a", 2}}}}, "S1"),
        R"({"id":7,"method":"Page.navigate","params":{"b":{"a":2,"z":1},"url":"about:blank"},"sessionId":"S1"})");
}

// Copies of a client share one id counter and one connection: three calls made through two copies
// use the ids 1, 2 and 3 without a clash, and an answer finds its call whichever copy made it.
TEST(CdpCalls, AreNumberedFromOneAcrossCopiesAndAnsweredInAnyOrder) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport);
        const auto copy = client;
        const std::vector<std::string> methods{"A.one", "B.two", "C.three"};
        // Kept in the same order as methods, so that index i names both a call and the method its
        // answer must echo.
        std::vector<async::OneshotReceiver<CallResult>> calls;
        calls.push_back(spawn_call(executor, client, methods[0]));
        calls.push_back(spawn_call(executor, copy, methods[1], json::object(), "S"));
        calls.push_back(spawn_call(executor, client, methods[2]));

        std::vector<json> written;
        for (int i = 0; i < 3; ++i) written.push_back(co_await peer.next_command());
        std::set<std::uint64_t> ids;
        // Ids are collected in a set because the test does not fix which call gets which number,
        // only that together they are 1 to 3. Only "B.two" was spawned with a session, so it alone
        // may carry a sessionId.
        for (const auto& command : written) {
            ids.insert(command["id"].get<std::uint64_t>());
            EXPECT_EQ(command.contains("sessionId"), command["method"] == "B.two") << command;
        }
        EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2, 3}));
        // Answered last to first: each call still gets its own answer.
        for (auto command = written.rbegin(); command != written.rend(); ++command)
            peer.send({{"id", (*command)["id"]}, {"result", {{"echo", (*command)["method"]}}}});

        // The results are awaited in spawning order although the answers were sent in reverse. The
        // echoed method proves the pairing: calls[0] must give {"echo":"A.one"} wherever its
        // answer stood among the three.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            auto result = co_await outcome(calls[i]);
            const json expected = {{"echo", methods[i]}};
            EXPECT_EQ(describe(result), "ok " + expected.dump());
        }
    });
}

// An answer with an "error" key is a refusal, whatever the key holds; without one it is a success,
// and a missing "result" reads as null. The error text is the method's name, a colon and the error
// value as JSON.
TEST(CdpCalls, GiveTheResultOrTheRefusalOfTheirAnswer) {
    struct Case {
        const char* answer;  // for id 1
        const char* outcome;
    };
    // The edge cases are an error beside a result, where the error wins, an error that is null,
    // which still refuses the call, and an error that is no object, which is quoted as it stands.
    // A sessionId in the answer does not matter to a call made without one.
    const Case cases[] = {
        {R"({"id":1,"result":{"b":1,"a":[true]}})", R"(ok {"a":[true],"b":1})"},
        {R"({"id":1})", "ok null"},
        {R"({"id":1,"result":null,"sessionId":"S"})", "ok null"},
        {R"({"id":1,"error":{"message":"No target","code":-32000},"result":{}})",
         R"(err Target.attachToTarget: {"code":-32000,"message":"No target"})"},
        {R"({"id":1,"error":null})", "err Target.attachToTarget: null"},
        {R"({"id":1,"error":"plain"})", R"(err Target.attachToTarget: "plain")"},
    };
    // Each case starts a new client, whose numbering begins at 1 again. That is why every answer
    // can carry the fixed id 1.
    for (const auto& c : cases) {
        run([&]() -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            auto [transport, peer] = test_cdp::make_fake(executor);
            auto call = spawn_call(executor, browser::cdp::Cdp::start(transport), "Target.attachToTarget");
            // Reading the command first makes sure that the call has been issued under id 1 before
            // its answer is sent. An answer that comes too early would have no call to go to.
            co_await peer.next_command();
            peer.send_text(c.answer);
            auto result = co_await outcome(call);
            EXPECT_EQ(describe(result), c.outcome) << c.answer;
        });
    }
}

// Separates three fates of an incoming message: an answer goes to its call, other JSON is
// broadcast as an event, and text that is not JSON or a binary frame goes nowhere.
TEST(CdpEvents, AreEveryMessageThatIsNotAnAnswer) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport);
        auto events = client.subscribe();
        auto call = spawn_call(executor, client, "Browser.getVersion");
        co_await peer.next_command();
        // Near misses of an answer. A negative, fractional or string id does not make one even
        // with a result beside it, nor does JSON that is no object; all of these must arrive as
        // events, unchanged.
        const std::vector<std::string> not_answers{
            R"({"id":-1,"result":{}})",
            R"({"id":2.5,"result":{}})",
            R"({"id":"1","result":{}})",
            R"({"method":"Target.targetCreated","params":{}})",
            R"([1,2])",
            R"("text")",
            R"(3)",
        };
        // Neither of these two messages may show up anywhere. The binary frame names the waiting
        // call's id, so if it were read as an answer the call would end with "binary" instead of
        // "routed".
        peer.send_text("not JSON at all");
        peer.send_binary(R"({"id":1,"result":"binary"})");
        for (const auto& text : not_answers) peer.send_text(text);
        peer.send_text(R"({"id":1,"result":"routed"})");
        peer.send_text(R"({"method":"Last.one"})");

        auto result = co_await outcome(call);
        EXPECT_EQ(describe(result), R"(ok "routed")");
        // Events come in the order they were sent, so one message dropped or added would shift
        // every later comparison.
        for (const auto& text : not_answers) {
            auto event = co_await events.receive(use_awaitable);
            EXPECT_EQ(event.kind, Kind::Value);
            EXPECT_EQ(event.value, json::parse(text));
        }
        // The answer went to its call only.
        auto last = co_await events.receive(use_awaitable);
        EXPECT_EQ(last.value, json::parse(R"({"method":"Last.one"})"));
    });
}

// The paused queue can be taken once for all copies of a client together: after copy has taken it,
// both copy and client get nothing. Taking it does not remove paused requests from the broadcast.
TEST(CdpEvents, PausedRequestsReachTheirQueueAndTheBroadcast) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport);
        const auto copy = client;
        auto events = client.subscribe();
        auto paused = copy.take_paused();
        EXPECT_TRUE(paused.has_value());
        EXPECT_FALSE(client.take_paused().has_value());
        EXPECT_FALSE(copy.take_paused().has_value());
        // The ASSERT macros contain a plain return, which a coroutine does not allow. The check
        // above therefore only records the failure, and this line leaves before the empty optional
        // is used.
        if (!paused) co_return;

        const json request = {{"method", "Fetch.requestPaused"}, {"params", {{"requestId", "r1"}}}, {"sessionId", "S"}};
        peer.send({{"method", "Network.requestWillBeSent"}, {"params", json::object()}});
        // Differs from the real method only in letter case. It must stay out of the paused queue,
        // whose first entry below is request, but it is still broadcast.
        peer.send({{"method", "fetch.requestpaused"}});
        peer.send(request);
        // Hanging up straight after sending loses nothing: the messages already sent are handled
        // first, and only then do the queue and the reader end.
        peer.hang_up();

        auto first = co_await paused->receive(use_awaitable);
        EXPECT_EQ(first, request);
        // The queue ends with the reader.
        auto end = co_await paused->receive(use_awaitable);
        EXPECT_EQ(end, std::nullopt);
        std::vector<std::string> methods;
        // All three messages are broadcast, the paused request included. An event without a value
        // becomes "?", so the comparison fails readably instead of reading an empty optional.
        for (int i = 0; i < 3; ++i) {
            auto event = co_await events.receive(use_awaitable);
            methods.push_back(event.value ? (*event.value)["method"].get<std::string>() : "?");
        }
        EXPECT_EQ(methods, (std::vector<std::string>{"Network.requestWillBeSent", "fetch.requestpaused",
                                                     "Fetch.requestPaused"}));
    });
}

// A subscriber that does not read loses the oldest events first. It is told the number lost in a
// separate Lagged entry, and then goes on with the oldest event still kept.
TEST(CdpEvents, ASubscriberThatFallsBehindIsToldHowManyItMissed) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport);
        auto events = client.subscribe();
        auto call = spawn_call(executor, client, "Sync.point");
        co_await peer.next_command();
        // One more than the broadcast keeps. The events are numbered from 0, so number 0 is pushed
        // out, the lag is 1 and the first event still readable has n equal to 1.
        const std::size_t sent = browser::cdp::event_capacity + 1;
        for (std::size_t n = 0; n < sent; ++n) peer.send({{"method", "Tick"}, {"params", {{"n", n}}}});
        // The reader handles messages in order: once the answer is routed,
        // every event before it has been broadcast.
        peer.send_text(R"({"id":1,"result":{}})");
        co_await outcome(call);

        auto lag = co_await events.receive(use_awaitable);
        EXPECT_EQ(lag.kind, Kind::Lagged);
        EXPECT_EQ(lag.missed, 1u);
        auto oldest = co_await events.receive(use_awaitable);
        // value_or turns a missing value into a null JSON, on which [] yields null again. The
        // comparison then fails normally instead of throwing.
        EXPECT_EQ(oldest.value.value_or(json())["params"]["n"], 1);
    });
}

// The answered call serves as a barrier: "Early" was sent before the answer, so it has been
// handled by the time the call returns, while nobody was subscribed. Subscribing without that wait
// could still catch it.
TEST(CdpEvents, EventsBeforeTheFirstSubscriptionAreNotKept) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport);
        peer.send({{"method", "Early"}});
        auto call = spawn_call(executor, client, "Sync.point");
        co_await peer.next_command();
        peer.send_text(R"({"id":1,"result":{}})");
        co_await outcome(call);
        auto events = client.subscribe();
        peer.send({{"method", "Late"}});
        auto first = co_await events.receive(use_awaitable);
        EXPECT_EQ(first.value.value_or(json())["method"], "Late");
    });
}

// A call that runs out gives up its id for good. Its late answer is neither handed to the next
// call nor passed on as an event.
TEST(CdpCalls, AnAnswerAfterTheCallGaveUpIsDropped) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport, short_limit);
        auto events = client.subscribe();
        auto slow = spawn_call(executor, client, "Page.navigate");
        // The command is read but not answered, so id 1 is certainly in use when the limit runs
        // out.
        co_await peer.next_command();
        auto given_up = co_await outcome(slow);
        EXPECT_EQ(describe(given_up), "err Page.navigate: no answer");

        auto next = spawn_call(executor, client, "Page.enable");
        auto command = co_await peer.next_command();
        // The second call gets 2, not the abandoned 1. Were the id used again, the late answer
        // below would complete the wrong call.
        EXPECT_EQ(command["id"], 2);
        // The late answer goes first, so that it has been handled before the second call
        // completes. If it were broadcast, it would reach the subscriber ahead of "After".
        peer.send_text(R"({"id":1,"result":"late"})");
        peer.send_text(R"({"id":2,"result":"on time"})");
        peer.send({{"method", "After"}});
        auto result = co_await outcome(next);
        EXPECT_EQ(describe(result), R"(ok "on time")");
        auto event = co_await events.receive(use_awaitable);
        EXPECT_EQ(event.value.value_or(json())["method"], "After");
    });
}

// Two ways to fail after the connection breaks: a call already queued ends with "no answer" under
// its method's name, while a later one gets the closed-connection text, which names no method.
TEST(CdpConnection, CallsFailAtOnceOnceTheWriterHasFailed) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport, short_limit);
        *peer.writes_fail = true;
        // The first call is queued before the writer learns that the
        // connection is gone: it waits out its limit.
        auto first = spawn_call(executor, client, "Target.getTargets");
        auto first_result = co_await outcome(first);
        EXPECT_EQ(describe(first_result), "err Target.getTargets: no answer");
        // The first call has waited out its limit, so the writer has met the failure by now. This
        // call is refused on that ground, not by a limit of its own.
        auto second = spawn_call(executor, client, "Target.getTargets");
        auto second_result = co_await outcome(second);
        EXPECT_EQ(describe(second_result), "err the browser connection is closed");
        peer.hang_up();
    });
}

// Follows the shutdown step by step: the paused queue ends with the hang-up, the waiting call ends
// at its limit, the broadcast ends when no client copy is left, and last of all the transport
// closes.
TEST(CdpConnection, WhenTheBrowserHangsUpWaitingCallsRunOutAndEventsEndWithTheLastCopy) {
    asio::io_context io;
    run(io, [&]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        // Held in an optional so that the test can destroy its copy at a chosen moment with
        // reset().
        std::optional<browser::cdp::Cdp> client = browser::cdp::Cdp::start(transport, short_limit);
        // Gives up the test's own share of the transport. If it were kept, the peer would not see
        // its side close at the end.
        transport.reset();
        auto events = client->subscribe();
        auto paused = client->take_paused();
        // The task started here holds a client copy as well, so the broadcast can only end after
        // this call has finished. That is why its result is awaited before the reset below.
        auto waiting = spawn_call(executor, *client, "Browser.close");
        co_await peer.next_command();
        peer.hang_up();

        auto paused_end = co_await paused->receive(use_awaitable);
        EXPECT_EQ(paused_end, std::nullopt);
        auto result = co_await outcome(waiting);
        EXPECT_EQ(describe(result), "err Browser.close: no answer");
        // The reader is gone; the last copy of the client ends the broadcast.
        client.reset();
        auto end = co_await events.receive(use_awaitable);
        EXPECT_EQ(end.kind, Kind::Closed);
        // With every copy gone the writer ends too, and with it the
        // transport's last owner: the peer sees its side close.
        auto none = co_await peer.next_command();
        // next_command() reports a closed connection as a null JSON value.
        EXPECT_TRUE(none.is_null());
    });
}

// Runs with 4 as the last argument of run, so the spawned calls may overlap and their commands may
// reach the peer in any order. The peer therefore pairs each answer with its command by id alone.
TEST(CdpCalls, ManyAtOnceFromSeveralThreadsEachGetTheirOwnAnswer) {
    run(
        []() -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            auto [transport, peer] = test_cdp::make_fake(executor);
            const auto client = browser::cdp::Cdp::start(transport);
            constexpr int count = 200;
            std::vector<async::OneshotReceiver<CallResult>> calls;
            for (int i = 0; i < count; ++i) {
                // Every call goes through a copy of its own, which puts the state shared between
                // copies under load from 200 tasks.
                const browser::cdp::Cdp copy = client;
                calls.push_back(spawn_call(executor, copy, "M" + std::to_string(i)));
            }
            std::set<std::uint64_t> ids;
            for (int i = 0; i < count; ++i) {
                auto command = co_await peer.next_command();
                ids.insert(command["id"].get<std::uint64_t>());
                // The method's name is returned as the result, so each call can recognise its own
                // answer: the one for "M17" must end with the JSON string "M17".
                peer.send({{"id", command["id"]}, {"result", command["method"]}});
            }
            // 200 different ids with 200 as the greatest, counted from 1, leave no room for a gap,
            // and a repeated id would make the set smaller.
            EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(*ids.rbegin(), static_cast<std::uint64_t>(count));
            for (int i = 0; i < count; ++i) {
                auto result = co_await outcome(calls[static_cast<std::size_t>(i)]);
                EXPECT_EQ(describe(result), "ok \"M" + std::to_string(i) + "\"");
            }
            peer.hang_up();
        },
        4);
}

}  // namespace
