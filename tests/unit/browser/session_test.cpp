// The pieces of a browsing session over an in-memory DevTools connection:
// the Fetch pattern, the caught page, the set-up commands, the handler of
// paused requests and the event collector. The whole session against a
// real browser is in the integration suite.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/session.hpp"
#include "browser/setup.hpp"
#include "browser/tasks.hpp"
#include "crypto/base64.hpp"
#include "fake_peer.hpp"
#include "mask/mask.hpp"
#include "run_async.hpp"

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;
using test_async::run;

// Answers the next command with `result` (or refuses it with `error`) and
// hands the command back.
awaitable<json> answer(test_cdp::FakePeer& peer, json result, bool refuse = false) {
    // A null means that there was no command to answer; it is handed on so that the caller can
    // tell.
    json command = co_await peer.next_command();
    if (command.is_null()) co_return command;
    // DevTools pairs a reply with its command by the id alone, so the id has to be copied from the
    // command.
    json reply = {{"id", command["id"]}};
    reply[refuse ? "error" : "result"] = std::move(result);
    peer.send(reply);
    co_return command;
}

// The client numbers its commands itself, so tests compare them without the number. The parameter
// is a copy, which leaves the caller's command whole.
json without_id(json command) {
    command.erase("id");
    return command;
}

TEST(FetchPattern, EscapesTheWildcardsAndMatchesAnyContinuation) {
    // In a Fetch pattern "*" and "?" are wildcards and the backslash escapes them, so all three
    // get a backslash: /cb?x=1 becomes /cb\?x=1*. The added "*" lets the response parameters
    // follow. An empty URI gives "*", which matches every URL.
    struct Case {
        const char* redirect_uri;
        const char* pattern;
    } cases[] = {
        {"http://127.0.0.1:8765/cb", "http://127.0.0.1:8765/cb*"},
        {"http://127.0.0.1:8765/cb?x=1", "http://127.0.0.1:8765/cb\\?x=1*"},
        {"http://h/a*b\\c?", "http://h/a\\*b\\\\c\\?*"},
        {"http://h/caf\xC3\xA9", "http://h/caf\xC3\xA9*"},
        {"", "*"},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::fetch_pattern(c.redirect_uri), c.pattern) << c.redirect_uri;
}

TEST(FetchPattern, IsBuiltFromTheRedirectUriAsTheBrowserRequestsItAndCoversItsIcon) {
    // The browser requests a normalised URL: scheme and host in lower case, the default port
    // dropped and an empty path made "/". A pattern built from the URI as typed would miss it. The
    // last two cases have no web origin and so get no icon pattern, and a text that is not a URL
    // is used as it stands.
    struct Case {
        const char* redirect_uri;
        std::vector<std::string> patterns;
    } cases[] = {
        {"http://LOCALHOST:8080/cb", {"http://localhost:8080/cb*", "http://localhost:8080/favicon.ico*"}},
        {"HTTP://127.0.0.1:80/cb?x=1", {"http://127.0.0.1/cb\\?x=1*", "http://127.0.0.1/favicon.ico*"}},
        {"https://client.test", {"https://client.test/*", "https://client.test/favicon.ico*"}},
        {"com.example.app:/cb", {"com.example.app:/cb*"}},
        {"not a url", {"not a url*"}},
    };
    for (const auto& c : cases) {
        json expected = {{"patterns", json::array()}};
        // The Request stage pauses a request before it is sent, so nothing has to be listening at
        // the redirect URI. The order of the patterns counts, because JSON arrays are compared
        // element by element.
        for (const auto& pattern : c.patterns)
            expected["patterns"].push_back({{"requestStage", "Request"}, {"urlPattern", pattern}});
        EXPECT_EQ(browser::fetch_enable_params(c.redirect_uri), expected) << c.redirect_uri;
    }
}

TEST(CaughtPage, IsTheFixedPageInBase64) {
    // A change to the page's text has to change this size and the encoded one below. 319 bytes are
    // 106 groups of three and one byte over, which makes 107 groups of four characters, or 428.
    EXPECT_EQ(browser::caught_page.size(), 319u);
    EXPECT_NE(browser::caught_page.find("<title>Caught by Quorvelle</title>"), std::string_view::npos);
    EXPECT_EQ(browser::caught_page.find('\n'), std::string_view::npos);

    json paused = {{"method", "Fetch.requestPaused"}, {"params", {{"requestId", "interception-7"}}}};
    json params = browser::fulfil_params(paused);
    ASSERT_TRUE(params["body"].is_string());
    const std::string body = params["body"];
    EXPECT_EQ(body.size(), 428u);
    auto decoded = crypto::base64::decode(body, crypto::base64::Alphabet::Standard, crypto::base64::PadRule::Required);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), browser::caught_page);
    // The body was checked on its own above; without it the remaining parameters can be compared
    // exactly, so an additional one would fail the test.
    params.erase("body");
    EXPECT_EQ(params, json::parse(R"({"requestId":"interception-7","responseCode":200,
        "responseHeaders":[{"name":"Content-Type","value":"text/html; charset=utf-8"}]})"));
    // A paused request without an id is answered with a null one.
    EXPECT_EQ(browser::fulfil_params(json::object())["requestId"], nullptr);
}

TEST(PausedUrl, IsTheRequestUrlWhenItIsAText) {
    // A wrong type at any level of the event gives an empty text instead of an exception.
    EXPECT_EQ(browser::paused_url({{"params", {{"request", {{"url", "http://a/"}}}}}}), "http://a/");
    EXPECT_EQ(browser::paused_url({{"params", {{"request", {{"url", 5}}}}}}), "");
    EXPECT_EQ(browser::paused_url({{"params", "x"}}), "");
    EXPECT_EQ(browser::paused_url(json::array()), "");
}

TEST(FirstPage, IsTheFirstEntryOfTypePage) {
    // Two kinds of "nothing" are kept apart: nullopt means that there is no page, while a null id
    // means a page that came without one. The id is passed on in whatever type it has, as with 7,
    // and the type "Page" is not "page".
    struct Case {
        json targets;
        std::optional<json> id;
    } cases[] = {
        {json::parse(R"({"targetInfos":[{"type":"browser","targetId":"B"},{"type":"page","targetId":"P1"},
                                         {"type":"page","targetId":"P2"}]})"),
         json("P1")},
        {json::parse(R"({"targetInfos":[{"type":"page"}]})"), json(nullptr)},
        {json::parse(R"({"targetInfos":[{"type":"page","targetId":7}]})"), json(7)},
        {json::parse(R"({"targetInfos":[{"type":"Page","targetId":"P"},{"type":"iframe","targetId":"F"}]})"),
         std::nullopt},
        {json::parse(R"({"targetInfos":[]})"), std::nullopt},
        {json::parse(R"({"targetInfos":{"type":"page","targetId":"P"}})"), std::nullopt},
        {json::object(), std::nullopt},
        {json(nullptr), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::first_page(c.targets), c.id) << c.targets.dump();
}

using SetUpResult = error::Result<std::string, error::Chain>;

// Runs the set-up against a fake browser that answers with `answers`, in
// order; gives the commands it saw (without ids) and the set-up's result.
struct SetUpRun {
    std::vector<json> commands;
    std::string outcome;
};

// Each answer is used for one command, in order, with true as its second member to refuse the
// command. The list must therefore follow the order in which set_up sends its commands.
SetUpRun run_set_up(std::string redirect_uri, std::vector<std::pair<json, bool>> answers) {
    SetUpRun seen;
    run([&]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto [transport, peer] = test_cdp::make_fake(executor);
        const auto client = browser::cdp::Cdp::start(transport, std::chrono::milliseconds(200));
        // The set-up runs in a detached coroutine, so its result comes back through this channel.
        auto [sender, receiver] = async::make_oneshot<SetUpResult>();
        // set_up waits for a reply after each command, and those replies come from the loop below.
        // Awaiting it directly would never reach the loop. The captures last as long as the
        // coroutine, because co_spawn keeps the function object until it ends.
        asio::co_spawn(
            executor,
            [client, redirect_uri, sender = std::move(sender)]() mutable -> awaitable<void> {
                auto result = co_await browser::set_up(client, redirect_uri);
                sender.send(std::move(result));
            },
            asio::detached);
        for (auto& [result, refuse] : answers) {
            json command = co_await answer(peer, result, refuse);
            seen.commands.push_back(without_id(command));
        }
        auto result = co_await receiver.receive(use_awaitable);
        // An empty optional means that the sender went away without sending, which is different
        // from a set-up that sent an error.
        if (!result) {
            seen.outcome = "<none>";
        } else if (*result) {
            // The first star opens the channel's optional, the second the Result inside it.
            seen.outcome = "session " + **result;
        } else {
            seen.outcome = "err " + result->error().text();
        }
        peer.hang_up();
    });
    return seen;
}

// Commands to the browser itself have no sessionId and those to the page do. Leaving the key out,
// instead of setting it to null, makes the comparison check this too.
json command(const char* method, json params, const char* session = nullptr) {
    json c = {{"method", method}, {"params", std::move(params)}};
    if (session) c["sessionId"] = session;
    return c;
}

// An answer to Target.getTargets with a page in it, so that the set-up has no need to open one.
const json targets_with_page = json::parse(R"({"targetInfos":[{"type":"page","targetId":"T1"}]})");

TEST(SetUp, AttachesToTheFirstPageAndArmsTheCatch) {
    // The answers belong, in order, to getTargets, attachToTarget and the three enable commands,
    // whose results are empty.
    auto seen = run_set_up("http://LOCALHOST:8765/cb", {{targets_with_page, false},
                                                        {json{{"sessionId", "S1"}}, false},
                                                        {json::object(), false},
                                                        {json::object(), false},
                                                        {json::object(), false}});
    EXPECT_EQ(seen.outcome, "session S1");
    // Attaching has to come before the enable commands, since its answer gives the session id they
    // carry. With flatten, the session's messages travel over the same connection and are told
    // apart by their sessionId.
    EXPECT_EQ(seen.commands,
              (std::vector<json>{
                  command("Target.getTargets", json::object()),
                  command("Target.attachToTarget", {{"flatten", true}, {"targetId", "T1"}}),
                  command("Network.enable", json::object(), "S1"),
                  command("Page.enable", json::object(), "S1"),
                  command("Fetch.enable",
                          {{"patterns",
                            {{{"requestStage", "Request"}, {"urlPattern", "http://localhost:8765/cb*"}},
                             {{"requestStage", "Request"}, {"urlPattern", "http://localhost:8765/favicon.ico*"}}}}},
                          "S1"),
              }));
}

TEST(SetUp, OpensAPageWhenThereIsNoneAndArmsNothingWithoutARedirectUri) {
    // The browser target is not a page, so a page has to be created. The second answer is the one
    // to createTarget and is empty on purpose: it gives no targetId.
    auto seen = run_set_up("", {{json::parse(R"({"targetInfos":[{"type":"browser","targetId":"B"}]})"), false},
                                {json::object(), false},
                                {json{{"sessionId", "S2"}}, false},
                                {json::object(), false},
                                {json::object(), false}});
    EXPECT_EQ(seen.outcome, "session S2");
    // There is no Fetch.enable at the end: the pattern for an empty redirect URI would be "*" and
    // would pause every request.
    EXPECT_EQ(seen.commands, (std::vector<json>{
                                 command("Target.getTargets", json::object()),
                                 command("Target.createTarget", {{"url", "about:blank"}}),
                                 // The created target's id is taken as it came: here none.
                                 command("Target.attachToTarget", {{"flatten", true}, {"targetId", nullptr}}),
                                 command("Network.enable", json::object(), "S2"),
                                 command("Page.enable", json::object(), "S2"),
                             }));
}

TEST(SetUp, FailsWithoutASessionOrAtTheFirstRefusal) {
    // A missing session id, one that is not a text and a result that is null all have to end in
    // the same error.
    for (json attached : {json::object(), json{{"sessionId", 5}}, json(nullptr)}) {
        auto seen = run_set_up("http://127.0.0.1:8765/cb", {{targets_with_page, false}, {attached, false}});
        EXPECT_EQ(seen.outcome, "err the browser gave no session") << attached.dump();
        // Nothing more is sent after the failed attachment, because the next commands would need
        // the session id.
        EXPECT_EQ(seen.commands.size(), 2u);
    }
    auto refused = run_set_up("http://127.0.0.1:8765/cb", {{targets_with_page, false},
                                                           {json{{"sessionId", "S"}}, false},
                                                           {json{{"code", -32601}, {"message", "no"}}, true}});
    // The error names the refused command and gives the browser's error as JSON, with its keys in
    // sorted order.
    EXPECT_EQ(refused.outcome, R"(err Network.enable: {"code":-32601,"message":"no"})");
    // The refusal of the third command ends the set-up, so Page.enable and Fetch.enable are not
    // sent.
    EXPECT_EQ(refused.commands.size(), 3u);
}

// The session is the "S" that start_intercepting gives the handler, and the answers are expected
// to carry it.
json paused_request(const char* id, const char* url) {
    return {{"method", "Fetch.requestPaused"},
            {"sessionId", "S"},
            {"params", {{"requestId", id}, {"request", {{"url", url}, {"method", "GET"}}}}}};
}

// A fake browser's client with intercept_paused started on its paused
// requests for `redirect_uri` in session "S".
struct Intercepting {
    test_cdp::FakePeer peer;
    browser::cdp::Cdp client;
    // Gives the URL of the caught request, or nothing when the handler ends without a catch.
    async::OneshotReceiver<std::string> caught;
};

// Returns an optional because the ASSERT macros of GoogleTest need a function that returns void. A
// failure is recorded by EXPECT_TRUE, and the caller leaves its test when it gets nullopt.
std::optional<Intercepting> start_intercepting(asio::any_io_executor executor, std::string redirect_uri) {
    auto [transport, peer] = test_cdp::make_fake(executor);
    const auto client = browser::cdp::Cdp::start(transport);
    auto paused = client.take_paused();
    EXPECT_TRUE(paused);
    if (!paused) return std::nullopt;
    auto [sender, caught] = async::make_oneshot<std::string>();
    // No one waits for this coroutine. The tests hang up the peer instead, which ends the stream
    // of paused requests that it reads.
    asio::co_spawn(
        executor,
        browser::intercept_paused(client, std::move(*paused), std::move(redirect_uri), "S", std::move(sender)),
        asio::detached);
    return Intercepting{std::move(peer), client, std::move(caught)};
}

TEST(InterceptPaused, AnswersTheRedirectWithTheCaughtPageAndLetsTheRestGoOn) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto started = start_intercepting(executor, "http://LOCALHOST:8765/cb");
        if (!started) co_return;
        auto& peer = started->peer;
        auto& caught = started->caught;

        // Begins with the redirect URI's characters, but is another path.
        peer.send(paused_request("r1", "http://localhost:8765/cbx"));
        // The Fetch pattern ends in "*", so a browser pauses /cbx as well. The handler has to
        // compare the path itself and let such a request go on, since a paused request stays
        // pending until it is answered.
        json first = co_await answer(peer, json::object());
        EXPECT_EQ(without_id(first), command("Fetch.continueRequest", {{"requestId", "r1"}}, "S"));

        peer.send(paused_request("r2", "http://localhost:8765/cb?code=abc&state=xyz"));
        json second = co_await answer(peer, json::object());
        EXPECT_EQ(second["method"], "Fetch.fulfillRequest");
        EXPECT_EQ(second["sessionId"], "S");
        // Only the request id goes from the paused request into the answer, so the expected
        // parameters can be built with an empty URL.
        EXPECT_EQ(second["params"], browser::fulfil_params(paused_request("r2", "")));
        // The whole URL is handed over, with its query, because the code and the state are in it.
        auto url = co_await caught.receive(use_awaitable);
        EXPECT_EQ(url, "http://localhost:8765/cb?code=abc&state=xyz");

        // The caught page's icon is not fetched from the client either.
        peer.send(paused_request("r4", "http://localhost:8765/favicon.ico"));
        json icon = co_await answer(peer, json::object());
        EXPECT_EQ(without_id(icon),
                  command("Fetch.fulfillRequest", browser::no_icon_params(paused_request("r4", "")), "S"));
        EXPECT_EQ(icon["params"]["responseCode"], 404);

        // A reload gets the page again; a refused fulfilment changes nothing.
        peer.send(paused_request("r3", "http://localhost:8765/cb?code=abc&state=xyz"));
        json gone = {{"message", "gone"}};
        // The one-shot channel already gave its URL for r2, so this time the handler only has to
        // answer the request.
        json third = co_await answer(peer, gone, true);
        EXPECT_EQ(third["method"], "Fetch.fulfillRequest");
        EXPECT_EQ(third["params"]["requestId"], "r3");
        peer.hang_up();
    });
}

TEST(InterceptPaused, TheEndOfTheStreamWithoutACatchEndsTheChannel) {
    run([]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        auto started = start_intercepting(executor, "http://127.0.0.1:8765/cb");
        if (!started) co_return;
        auto& peer = started->peer;
        auto& caught = started->caught;
        peer.hang_up();
        auto url = co_await caught.receive(use_awaitable);
        // The wait ends with nullopt instead of going on forever, so whoever waits for the catch
        // can tell that the browser has gone.
        EXPECT_EQ(url, std::nullopt);
    });
}

TEST(CollectEvents, RecordsEveryObjectWithItsTimeAndMasksCookiesUnlessKept) {
    // The cookie value stands both in the Cookie header and among the associated cookies, so
    // masking just one of them would fail. The text "old" in quorvelle_ms checks that the
    // collector writes its own time over one that is already there.
    const json with_cookie = json::parse(R"({"method":"Network.requestWillBeSentExtraInfo","sessionId":"S",
        "params":{"requestId":"1","headers":{"Cookie":"_session=s3cr3t"},"associatedCookies":[
        {"cookie":{"name":"_session","value":"s3cr3t","domain":"127.0.0.1","path":"/"},"blockedReasons":[]}]},
        "quorvelle_ms":"old"})");
    const json plain = json::parse(R"({"method":"Page.loadEventFired","params":{"timestamp":1.5}})");
    for (bool keep : {false, true}) {
        auto recording = std::make_shared<browser::Recording>();
        run([&]() -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            auto [transport, peer] = test_cdp::make_fake(executor);
            {
                const auto client = browser::cdp::Cdp::start(transport);
                // subscribe() is evaluated here, before the peer sends anything, so the
                // subscription already exists when the first event arrives.
                asio::co_spawn(
                    executor,
                    browser::collect_events(std::chrono::steady_clock::now(), client.subscribe(), recording, keep),
                    asio::detached);
            }
            peer.send(with_cookie);
            // Valid JSON, but an array and not an object: it is left out, which is why three
            // messages give two events.
            peer.send_text("[1,2]");
            peer.send(plain);
            peer.hang_up();
        });
        auto events = recording->copy();
        ASSERT_EQ(events.size(), 2u) << keep;
        // Holds for both events: one came with a text in this field, the other without the field.
        for (const auto& event : events) EXPECT_TRUE(event["quorvelle_ms"].is_number_unsigned());
        json first = events[0];
        // The time differs from run to run, so it is removed from both sides before they are
        // compared.
        first.erase("quorvelle_ms");
        json expected = with_cookie;
        expected.erase("quorvelle_ms");
        EXPECT_EQ(first, keep ? expected : mask::mask_event_cookies(expected));
        if (!keep) {
            // Searches the whole event, so the value may not be left in any field, whatever
            // mask_event_cookies covers.
            EXPECT_EQ(first.dump().find("s3cr3t"), std::string::npos);
        }
        EXPECT_EQ(events[1]["method"], "Page.loadEventFired");
        EXPECT_EQ(recording->lost(), 0u);
    }
}

TEST(CollectEvents, CountsWhatItMissedByFallingBehind) {
    auto recording = std::make_shared<browser::Recording>();
    run([&]() -> awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        // Declared outside the block so that the subscription outlives the sender. It is optional
        // because it can only be made once the sender exists.
        std::optional<browser::cdp::Events> subscription;
        {
            // The sender goes away at the end of this block, which ends the stream once the
            // waiting events are read. While it lived, the collector would go on waiting for more.
            async::BroadcastSender<json> events(browser::cdp::event_capacity);
            subscription.emplace(events.subscribe());
            // Sent before the collector reads anything.
            for (std::size_t n = 0; n <= browser::cdp::event_capacity; ++n)
                events.send(json{{"method", "Tick"}, {"n", n}});
        }
        asio::co_spawn(
            executor,
            browser::collect_events(std::chrono::steady_clock::now(), std::move(*subscription), recording, true),
            asio::detached);
    });
    // One event was lost, and the rest are the numbers from 1 up to the capacity, which is exactly
    // as many as the channel holds.
    EXPECT_EQ(recording->lost(), 1u);
    auto events = recording->copy();
    ASSERT_EQ(events.size(), browser::cdp::event_capacity);
    EXPECT_EQ(events.front()["n"], 1);
    EXPECT_EQ(events.back()["n"], browser::cdp::event_capacity);
}

TEST(Recording, ABrokenLockKeepsNothingButTheCount) {
    browser::Recording recording;
    recording.append(json{{"method", "A"}});
    recording.add_lost(2);
    recording.break_lock();
    recording.append(json{{"method", "B"}});
    recording.add_lost(1);
    // A, recorded before the lock broke, can no longer be read, and B is not kept.
    EXPECT_TRUE(recording.copy().empty());
    // The count does not depend on the lock: 2 from before the break and 1 from after it make 3.
    EXPECT_EQ(recording.lost(), 3u);
}

}  // namespace
