// The launcher and the DevTools client against the real browser: Debian's
// Chromium, headless, through the tests' wrapper script, each test with
// profiles of its own.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/oneshot.hpp"
#include "browser/finder.hpp"
#include "browser/launch.hpp"
#include "run_async.hpp"
#include "temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;

// Chromium without a window that reaches no host but 127.0.0.1.
constexpr const char* wrapper = QUORVELLE_CHROMIUM;

// Each test launches a browser with options(), connects a DevTools client to its address, and
// closes the browser before the run ends. profiles_left() is asked after that, so a profile still
// there counts against the closing.
class Chromium : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/lib/chromium/chromium")) << "Debian's chromium is missing: run scripts/setup";
        ::setenv("QUORVELLE_CHROME", wrapper, 1);
    }

    // Puts the profile into the test's own directory, so that whatever a browser leaves can be
    // found there.
    browser::BrowserOptions options() const {
        browser::BrowserOptions options;
        options.temp_dir = profiles_.path();
        return options;
    }

    // Meaningful only once the browser is closed, as a running one has its profile here.
    bool profiles_left() const { return !fs::is_empty(profiles_.path()); }

    test_files::TempDir profiles_;
};

// Signal 0 is not delivered; kill only checks for the process. Another error than ESRCH, such as
// EPERM, still means that the pid exists. A dead child that nobody has waited for counts as
// existing too, so a false result shows that it was also reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// One text for both results, so that a test can compare or print either: an empty answer reads
// "{}", and a call that ran out reads "err Runtime.evaluate: no answer".
std::string text_of(const browser::cdp::Cdp::Result<json>& result) {
    return result ? result->dump() : "err " + result.error().text();
}

// The events until one with `method` arrives; null when the broadcast ends
// first.
awaitable<json> wait_for_event(browser::cdp::Events& events, std::string method) {
    // Events with other methods are taken from the subscription and dropped, so a later wait
    // cannot find them; the waits have to follow the order of the events.
    for (;;) {
        auto next = co_await events.receive(use_awaitable);
        if (next.kind == async::Received<json>::Kind::Closed) co_return json();
        // A receive can also bring neither an event nor the end; the wait then goes on.
        if (!next.value) continue;
        const json& event = *next.value;
        if (event.value("method", "") != method) continue;
        co_return event;
    }
}

// Takes one browser through its whole life: launch, connect, answers, an event, a refused call and
// the close. Then it checks that the process, the profile, the paused queue and the broadcast have
// all ended.
TEST_F(Chromium, LaunchesTalksAndClosesEndingEveryTask) {
    pid_t pid = -1;
    std::string profile;
    test_async::run(
        [&]() -> awaitable<void> {
            auto executable = browser::find_chromium();
            // SetUp put the wrapper's path into the environment, and the finder has to prefer it
            // to an installed browser.
            EXPECT_TRUE(executable && *executable == wrapper);
            if (!executable) co_return;
            auto launched = co_await browser::Browser::launch(*executable, options());
            // The fatal ASSERT macros contain a plain return, which a coroutine does not allow, so
            // failures are added by hand and followed by co_return.
            if (!launched) {
                ADD_FAILURE() << launched.error().text();
                co_return;
            }
            // Both are copied now because `launched` is moved away at the close, and the checks
            // that follow still need them.
            pid = launched->pid();
            profile = launched->profile_dir().string();
            EXPECT_TRUE(launched->ws_url().starts_with("ws://127.0.0.1:")) << launched->ws_url();
            EXPECT_NE(launched->ws_url().find("/devtools/browser/"), std::string::npos);

            auto connected = co_await browser::cdp::Cdp::connect(launched->ws_url());
            if (!connected) {
                ADD_FAILURE() << connected.error().text();
                co_return;
            }
            // Held in an optional so that this copy can be destroyed at a chosen point near the
            // end, while the subscription is still there to see it.
            std::optional<browser::cdp::Cdp> client = std::move(*connected);
            // Subscribed before the first call, so that the events which the calls below set off
            // are not missed.
            auto events = client->subscribe();
            auto paused = client->take_paused();

            auto version = co_await client->call("Browser.getVersion", json::object());
            EXPECT_NE(text_of(version).find("Chrome/"), std::string::npos) << text_of(version);

            auto targets = co_await client->call("Target.getTargets", json::object());
            EXPECT_TRUE(targets && (*targets)["targetInfos"].is_array()) << text_of(targets);

            const json discover_all = {{"discover", true}};
            // Chromium reports targets only once discovery is on, so this has to come before the
            // page is created.
            auto discover = co_await client->call("Target.setDiscoverTargets", discover_all);
            EXPECT_EQ(text_of(discover), "{}");
            const json blank = {{"url", "about:blank"}};
            auto created = co_await client->call("Target.createTarget", blank);
            const json target_id = created ? created->value("targetId", json()) : json();
            EXPECT_TRUE(target_id.is_string()) << text_of(created);
            auto event = co_await wait_for_event(events, std::string("Target.targetCreated"));
            // Turning discovery on also reports the targets that exist already, so creations are
            // read until the new page's id appears. A null event means the broadcast is over and
            // stops the loop.
            while (!event.is_null() && event["params"]["targetInfo"]["targetId"] != target_id)
                event = co_await wait_for_event(events, std::string("Target.targetCreated"));
            EXPECT_EQ(event["params"]["targetInfo"]["type"], "page") << event;

            auto refused = co_await client->call("No.suchMethod", json::object());
            // The code is JSON-RPC's "method not found". The client puts the method in front of
            // the browser's own error object, so the text tells which call failed.
            EXPECT_TRUE(text_of(refused).starts_with("err No.suchMethod: {\"code\":-32601,")) << text_of(refused);

            // Takes over the launched browser and uses the client to ask it to quit. The checks
            // below need no waiting: on return the process must be gone and its directory removed.
            co_await browser::Browser::close(std::move(*launched), *client);
            EXPECT_FALSE(process_exists(pid));
            EXPECT_FALSE(fs::exists(profile));
            // The connection is gone: the reader has ended, and with the last
            // copy of the client the broadcast ends too.
            auto paused_end = co_await paused->receive(use_awaitable);
            EXPECT_EQ(paused_end, std::nullopt);
            // (A call made now waits out its limit: the writer learns of the
            // closed connection only when a send fails.)
            auto after =
                co_await client->call_within(std::chrono::milliseconds(100), "Browser.getVersion", json::object());
            EXPECT_FALSE(after);
            client.reset();
            // No event has this name, so the wait reads whatever is left in the subscription and
            // returns null at its end.
            auto end = co_await wait_for_event(events, std::string("never"));
            EXPECT_TRUE(end.is_null());
        },
        3);
    // The run ends only once nothing is left on the io_context: the writer and
    // the reader have ended.
    EXPECT_GT(pid, 0);
    // Asked outside the coroutine, when the run has finished and nothing can still be writing to a
    // profile.
    EXPECT_FALSE(profiles_left());
}

// Waits on the coroutine's own executor, so the client's reader and writer keep running.
awaitable<void> sleep_for(std::chrono::milliseconds span) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, span);
    co_await timer.async_wait(use_awaitable);
}

// Kills the browser while a call is waiting for its answer. The paused queue has to end with the
// connection, whereas the call is not woken by it and runs to its own limit.
TEST_F(Chromium, AKilledBrowserEndsThePausedQueueAndItsWaitingCallsRunOut) {
    test_async::run(
        [&]() -> awaitable<void> {
            auto executable = browser::find_chromium();
            // ADD_FAILURE with its message is an expression of type void, which co_return accepts,
            // so failing and leaving fit in one statement.
            if (!executable) co_return ADD_FAILURE() << executable.error().text();
            auto launched = co_await browser::Browser::launch(*executable, options());
            if (!launched) co_return ADD_FAILURE() << launched.error().text();
            auto connected = co_await browser::cdp::Cdp::connect(launched->ws_url());
            if (!connected) co_return ADD_FAILURE() << connected.error().text();
            const browser::cdp::Cdp client = std::move(*connected);
            auto paused = client.take_paused();

            const json blank = {{"url", "about:blank"}};
            auto created = co_await client.call("Target.createTarget", blank);
            // If the page was not created, its id is null here, the attach fails, and the check of
            // the session id below reports it. With `flatten`, messages for the page travel on
            // this same connection, marked with a session id.
            const json attach = {{"targetId", created ? created->value("targetId", json()) : json()},
                                 {"flatten", true}};
            auto attached = co_await client.call("Target.attachToTarget", attach);
            const std::string session = attached ? attached->value("sessionId", std::string()) : std::string();
            EXPECT_FALSE(session.empty()) << text_of(attached);

            // A call that the page never answers, still waiting when the browser dies.
            std::optional<std::string> waited;
            const json forever = {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}};
            // The lambda has a name because its coroutine reads the captures through the closure;
            // a temporary would be gone while the coroutine still runs. The loop further down
            // waits for it before the scope ends.
            auto waiting = [&]() -> awaitable<void> {
                auto answer =
                    co_await client.call_within(std::chrono::milliseconds(1500), "Runtime.evaluate", forever, session);
                waited = text_of(answer);
            };
            const auto executor = co_await asio::this_coro::executor;
            asio::co_spawn(executor, waiting(), asio::detached);
            // Time for the call to reach the browser, well inside its limit of 1500 ms, so that it
            // is waiting for an answer when the kill comes.
            co_await sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(::kill(launched->pid(), SIGKILL), 0);

            auto paused_end = co_await paused->receive(use_awaitable);
            EXPECT_EQ(paused_end, std::nullopt) << "the paused queue ends with the connection";
            // Up to 100 steps of 50 ms, 5 seconds in all, which leaves room for what remains of
            // the call's 1500 ms.
            for (int i = 0; i < 100 && !waited; ++i) co_await sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(waited, "err Runtime.evaluate: no answer");
            co_await browser::Browser::close(std::move(*launched));  // nothing to ask a dead browser
        },
        3);
    EXPECT_FALSE(profiles_left());
}

// Stops a navigation before it reaches the network, checks that the queue and the broadcast both
// tell of it, and answers it from here. This is the exchange that catching a redirect rests on.
TEST_F(Chromium, HandsPausedRequestsToTheirQueueAndTheBroadcast) {
    test_async::run(
        [&]() -> awaitable<void> {
            auto launched = co_await browser::Browser::launch(wrapper, options());
            if (!launched) {
                ADD_FAILURE() << launched.error().text();
                co_return;
            }
            auto connected = co_await browser::cdp::Cdp::connect(launched->ws_url());
            if (!connected) {
                ADD_FAILURE() << connected.error().text();
                // The browser is already running when the connection fails, so it is closed before
                // leaving.
                co_await browser::Browser::close(std::move(*launched));
                co_return;
            }
            const browser::cdp::Cdp client = *connected;
            auto events = client.subscribe();
            auto paused = client.take_paused();

            auto targets = co_await client.call("Target.getTargets", json::object());
            json target_id;
            // Uses the first page the browser started with; once the id is set, later pages are
            // passed over. A failed call gives an empty list and leaves the id null, which then
            // shows as a failed attach.
            for (const auto& info : targets ? (*targets)["targetInfos"] : json::array())
                if (info["type"] == "page" && target_id.is_null()) target_id = info["targetId"];
            const json attach = {{"targetId", target_id}, {"flatten", true}};
            auto attached = co_await client.call("Target.attachToTarget", attach);
            const std::string session = attached ? attached->value("sessionId", "") : "";
            EXPECT_FALSE(session.empty()) << text_of(attached);
            // The extra braces make `patterns` an array with one object in it. At the "Request"
            // stage a match is held before it is sent, so nothing has to listen on that port.
            const json patterns = {
                {"patterns", {{{"urlPattern", "http://127.0.0.1:9/caught*"}, {"requestStage", "Request"}}}}};
            // Sent with the page's session id, since the interception applies to that page; it has
            // to be in force before the navigation starts.
            auto enabled = co_await client.call("Fetch.enable", patterns, session);
            EXPECT_TRUE(enabled) << text_of(enabled);

            // The navigation answers only once its request is dealt with.
            const auto executor = co_await asio::this_coro::executor;
            auto [navigated_sender, navigated] = async::make_oneshot<browser::cdp::Cdp::Result<json>>();
            // Awaited right here, the navigation would block the code that has to answer its
            // request, and neither would finish. It runs aside with its own copies of the client
            // and the session id, and hands its answer back through the oneshot.
            asio::co_spawn(
                executor,
                [client, session, sender = std::move(navigated_sender)]() mutable -> awaitable<void> {
                    const json navigate = {{"url", "http://127.0.0.1:9/caught?code=1"}};
                    auto answer = co_await client.call("Page.navigate", navigate, session);
                    sender.send(std::move(answer));
                },
                asio::detached);

            auto request = co_await paused->receive(use_awaitable);
            const json message = request.value_or(json());
            EXPECT_EQ(message["sessionId"], session) << message;
            EXPECT_EQ(message["params"]["request"]["url"], "http://127.0.0.1:9/caught?code=1") << message;
            // The subscription was made before the navigation and keeps what it receives, so the
            // event is found although the queue was read first. Both must hold the same message.
            auto broadcast = co_await wait_for_event(events, std::string("Fetch.requestPaused"));
            EXPECT_EQ(broadcast, message);

            // The request id comes from the paused message and ties the answer to that request.
            // DevTools takes the body as Base64.
            const json fulfil = {{"requestId", message["params"]["requestId"]},
                                 {"responseCode", 200},
                                 {"responseHeaders", {{{"name", "Content-Type"}, {"value", "text/html"}}}},
                                 {"body", "PHA+Y2F1Z2h0PC9wPg=="}};
            auto fulfilled = co_await client.call("Fetch.fulfillRequest", fulfil, session);
            EXPECT_TRUE(fulfilled) << text_of(fulfilled);
            // Arrives once the request is fulfilled, which shows that the navigation took the
            // made-up answer for a real one.
            auto navigation = co_await navigated.receive(use_awaitable);
            EXPECT_TRUE(navigation && navigation->ok()) << (navigation ? text_of(*navigation) : "no answer");

            co_await browser::Browser::close(std::move(*launched), client);
        },
        2);
    EXPECT_FALSE(profiles_left());
}

}  // namespace
