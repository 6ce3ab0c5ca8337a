// Performing a plan: the back-channel request and the key-set request beside
// it, against a loopback server; the browsing session and the recorder as
// fakes; signing in place. The sender blocks, so it must wait on the
// blocking pool, never on the caller's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "loopback_server.hpp"
#include "protocol/requests.hpp"
#include "run_async.hpp"
#include "step_fixture.hpp"
#include "steps/perform.hpp"
#include "test_keys.hpp"

namespace {

namespace asio = boost::asio;
using steps::Done;
using steps::Plan;
using steps::StepKind;
using testing_http::answer;
using testing_http::LoopbackServer;
using testing_http::path_of;

// Answers the token path with `token` and the key-set path with `keys`.
LoopbackServer::Answer provider(std::string token, std::string keys) {
    // The returned function owns both texts, so it stays valid after this call returns. The choice
    // goes by the path alone: one beginning with /jwks gets the keys, and any other path, /me
    // included, gets the token text.
    return
        [token = std::move(token), keys = std::move(keys)](const std::string& request) -> std::optional<std::string> {
            return path_of(request).starts_with("/jwks") ? keys : token;
        };
}

Plan::Send token_plan(const LoopbackServer& server, std::optional<std::string> jwks_uri) {
    model::HttpRequest request{"POST", server.url("/token"), {}, {model::Param::make("grant_type", "x")}};
    return Plan::Send{std::move(request), std::move(jwks_uri), StepKind::Tokens};
}

std::string json_answer(const std::string& status, const std::string& body) {
    return answer(status, {"Content-Type: application/json"}, body);
}

// Calls steps::send directly on the test's thread, without the coroutine, and with credentials
// that hold no secret. std::get throws if the result is not a Sent, which fails the test.
Done::Sent send(const Plan::Send& plan, std::int64_t started_at = 1'000) {
    auto done = steps::send(plan, steps::backchannel::Credentials::none(1), started_at);
    return std::get<Done::Sent>(std::move(done.value));
}

TEST(PerformSend, FetchesTheKeySetWheneverTheBodyHoldsAStringIdToken) {
    struct Case {
        const char* name;
        std::string token_answer;
        bool with_jwks_uri;
        bool fetched;
    };
    // What decides is the body: a JSON object whose id_token is a string. The 400 and the
    // text/plain rows fetch the keys all the same, so status and content type play no part, while
    // 5, null, an id_token inside an array and a form-encoded body do not count. The string need
    // not look like a token, as "x" is enough.
    const Case cases[] = {
        {"200 with an ID token", json_answer("200 OK", R"({"access_token":"a","id_token":"x.y.z"})"), true, true},
        {"400 with an ID token", json_answer("400 Bad Request", R"({"error":"e","id_token":"x"})"), true, true},
        {"as text/plain", answer("200 OK", {"Content-Type: text/plain"}, R"({"id_token":"x"})"), true, true},
        {"no key-set address", json_answer("200 OK", R"({"access_token":"a","id_token":"x.y.z"})"), false, false},
        {"a numeric ID token", json_answer("200 OK", R"({"id_token":5})"), true, false},
        {"a null ID token", json_answer("200 OK", R"({"id_token":null})"), true, false},
        {"an array body", json_answer("200 OK", R"([{"id_token":"x"}])"), true, false},
        {"no JSON", answer("200 OK", {}, "id_token=x"), true, false},
        {"no ID token", json_answer("200 OK", R"({"access_token":"a"})"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(provider(c.token_answer, json_answer("200 OK", R"({"keys":[]})")));
        auto plan = token_plan(server, c.with_jwks_uri ? std::optional(server.url("/jwks")) : std::nullopt);
        auto done = send(plan);
        ASSERT_TRUE(done.answer) << done.answer.error();
        EXPECT_EQ(done.answer->hop.kind, "token");
        EXPECT_EQ(done.request, plan.request);
        EXPECT_EQ(done.keys.has_value(), c.fetched);
        // Counted at the server, so a key-set request that went out but had its result dropped
        // would be noticed too.
        EXPECT_EQ(server.requests().size(), c.fetched ? 2u : 1u);
        if (c.fetched) {
            ASSERT_TRUE(done.keys->document);
            EXPECT_EQ(*done.keys->document, nlohmann::json::parse(R"({"keys":[]})"));
        }
    }
}

TEST(PerformSend, TheKeySetRequestIsAPlainGetWithoutTheStepsSecrets) {
    LoopbackServer server(provider(json_answer("200 OK", R"({"id_token":"x"})"), json_answer("200 OK", "[]")));
    auto plan = token_plan(server, server.url("/jwks"));
    // The header holds a placeholder that is filled from the client id and secret on sending.
    // Finding Basic in the first request proves that there was a secret to pass on, which gives
    // its absence from the second request a meaning.
    plan.request.headers.push_back(protocol::requests::placeholder("Authorization", model::Fill::BasicAuth));
    steps::backchannel::Credentials credentials;
    credentials.config.client.client_id = "app";
    credentials.client_secret = crypto::SecretString("s3cret");
    auto done = std::get<Done::Sent>(steps::send(plan, credentials, 4'000).value);

    ASSERT_TRUE(done.keys && done.keys->hop);
    const auto& hop = *done.keys->hop;
    EXPECT_EQ(hop.kind, "keys");
    EXPECT_EQ(hop.method, "GET");
    EXPECT_EQ(hop.url, server.url("/jwks"));
    EXPECT_EQ(hop.at, 4'000);
    EXPECT_EQ(done.answer->hop.at, 4'000);
    auto requests = server.requests();
    // The token request has to come first, since the keys are fetched only once its body is known
    // to hold an ID token; the indexes below rely on this order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Authorization: Basic "), std::string::npos);
    EXPECT_TRUE(requests[1].starts_with("GET /jwks HTTP/1.1\r\n"));
    EXPECT_EQ(requests[1].find("Authorization"), std::string::npos);
    // Any JSON value is a document here; whether it is a key set is the signature check's matter.
    ASSERT_TRUE(done.keys->document);
    EXPECT_EQ(*done.keys->document, nlohmann::json::array());
}

TEST(PerformSend, KeySetFailuresAreTextsWithTheHopOfAnyAnswer) {
    struct Case {
        const char* name;
        std::string keys_answer;
        std::string error;
    };
    // The key-set path answers in each row, so the hop is there although the document is an error.
    // The status is judged before the body: the 404 carries valid JSON and is still refused, and
    // so is the 304 with nothing in it. The third row has status 200, so there the syntax of the
    // body is what fails.
    const Case cases[] = {
        {"304", answer("304 Not Modified", {}, ""), "the provider's key set could not be fetched: it answered 304"},
        {"404", json_answer("404 Not Found", R"({"error":"nope"})"),
         "the provider's key set could not be fetched: it answered 404"},
        {"not JSON", answer("200 OK", {"Content-Type: application/json"}, "{keys"),
         "the provider's key set is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(provider(json_answer("200 OK", R"({"id_token":"x"})"), c.keys_answer));
        auto done = send(token_plan(server, server.url("/jwks")));
        ASSERT_TRUE(done.keys);
        ASSERT_FALSE(done.keys->document);
        EXPECT_EQ(done.keys->document.error(), c.error);
        ASSERT_TRUE(done.keys->hop);
        EXPECT_EQ(done.keys->hop->kind, "keys");
    }
}

TEST(PerformSend, AKeySetThatGetsNoAnswerHasNoHop) {
    LoopbackServer server(provider(json_answer("200 OK", R"({"id_token":"x"})"), ""));
    // Nothing accepts a connection on this port, so no answer exists to make a hop from. The token
    // request still goes to the running server, as otherwise the key-set request would not be
    // tried.
    const auto closed = testing_http::closed_port();
    auto done = send(token_plan(server, "http://127.0.0.1:" + std::to_string(closed) + "/jwks"));
    ASSERT_TRUE(done.keys);
    EXPECT_FALSE(done.keys->hop);
    ASSERT_FALSE(done.keys->document);
    EXPECT_TRUE(
        done.keys->document.error().starts_with("the provider's key set could not be fetched: could not connect ("))
        << done.keys->document.error();
}

TEST(PerformSend, ARequestWithoutAnAnswerIsItsErrorAndFetchesNoKeys) {
    const auto closed = testing_http::closed_port();
    // A key-set address is given here, so the absence of keys comes from the missing token answer
    // and not from a plan without an address.
    Plan::Send plan{model::HttpRequest{"POST", "http://127.0.0.1:" + std::to_string(closed) + "/token", {}, {}},
                    "http://127.0.0.1:" + std::to_string(closed) + "/jwks", StepKind::Tokens};
    auto done = send(plan);
    ASSERT_FALSE(done.answer);
    EXPECT_TRUE(done.answer.error().starts_with("could not connect (")) << done.answer.error();
    EXPECT_FALSE(done.keys);
    EXPECT_EQ(done.kind, StepKind::Tokens);
}

TEST(PerformSend, AMissingSecretIsTheAnswersErrorAndNothingGoesOut) {
    LoopbackServer server(provider(json_answer("200 OK", "{}"), ""));
    auto plan = token_plan(server, std::nullopt);
    // The helper send supplies no secret, so this placeholder cannot be filled. The step ends
    // there: the request is not sent with a gap in it, which the empty request list at the server
    // confirms.
    plan.request.params.push_back(protocol::requests::placeholder("client_secret", model::Fill::ClientSecret));
    auto done = send(plan);
    ASSERT_FALSE(done.answer);
    EXPECT_EQ(done.answer.error(), steps::backchannel::client_secret_missing);
    EXPECT_TRUE(server.requests().empty());
}

TEST(PerformSend, UserinfoIsRecordedAsSuch) {
    LoopbackServer server(provider(json_answer("200 OK", R"({"sub":"u","id_token":"x"})"), ""));
    // The body does hold a string id_token, but the plan has no key-set address, so no keys are
    // fetched. The kind of the step also decides the label of the hop, "userinfo" instead of
    // "token".
    Plan::Send plan{model::HttpRequest{"GET", server.url("/me"), {}, {}}, std::nullopt, StepKind::Userinfo};
    auto done = send(plan);
    ASSERT_TRUE(done.answer);
    EXPECT_EQ(done.answer->hop.kind, "userinfo");
    EXPECT_EQ(done.kind, StepKind::Userinfo);
    EXPECT_FALSE(done.keys);
}

// ------------------------------------------------------------ the coroutine

// Runs `perform` on a one-thread io_context, with a pool for the sender.
struct Performer {
    // The order of the members matters: services is given an executor of pool, and as members are
    // destroyed in reverse, services goes before the pool it refers to.
    asio::io_context io;
    asio::thread_pool pool{2};
    steps::Services services;

    Performer() { services.blocking = pool.get_executor(); }

    Done run(Plan plan, steps::Means means) {
        std::optional<Done> done;
        test_async::run(io, [&]() -> asio::awaitable<void> {
            auto performing = steps::perform(std::move(plan), std::move(means), services);
            done = co_await std::move(performing);
        });
        // An io_context that has run out of work must be restarted before it can run again, and
        // some tests call run twice on one Performer.
        io.restart();
        EXPECT_TRUE(done);
        return std::move(*done);
    }
};

TEST(Perform, TheSenderWaitsOffTheCallersThread) {
    // The provider answers 200 only once the caller's thread has run another
    // task while the request was out: were the request sent on that thread,
    // the task would come too late.
    std::promise<void> caller_free;
    auto freed = caller_free.get_future().share();
    LoopbackServer server([freed](const std::string&) -> std::optional<std::string> {
        // Holds the answer back until the caller's thread has run the posted task. If the sender
        // blocked that thread, the limit would turn this into a 500 and a failed expectation after
        // 20 seconds instead of a test that hangs.
        if (freed.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return json_answer("500 Internal Server Error", "{}");
        return json_answer("200 OK", R"({"access_token":"a"})");
    });
    Performer performer;
    const auto caller = std::this_thread::get_id();
    std::optional<Done> done;
    test_async::run(performer.io, [&]() -> asio::awaitable<void> {
        // Runs once this coroutine waits, not before.
        asio::post(performer.io, [&] { caller_free.set_value(); });
        steps::Means means;
        means.started_at = 7;
        auto performing = steps::perform(Plan{token_plan(server, std::nullopt)}, std::move(means), performer.services);
        done = co_await std::move(performing);
        // The coroutine has to resume on the thread that runs the io_context even though the
        // sending was done on the pool, so code after the await can go on using the caller's state
        // without locking.
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });

    ASSERT_TRUE(done);
    auto& sent = std::get<Done::Sent>(done->value);
    ASSERT_TRUE(sent.answer) << sent.answer.error();
    EXPECT_EQ(sent.answer->response.status, 200);
    EXPECT_EQ(sent.answer->hop.at, 7);
}

TEST(Perform, SigningUsesTheMeansCredentials) {
    Performer performer;
    steps::Means means;
    means.credentials.config.endpoints.token_endpoint = "https://idp.test/token";
    means.credentials.config.client.client_id = "app";
    // ES256 signs with a P-256 key, so this header and the key given below have to match.
    means.credentials.config.client.assertion_header = R"({"alg":"ES256"})";
    means.credentials.now = 1'700'000'000;
    means.credentials.private_key = crypto::SecretString(test_keys::pem("P-256"));
    auto done = performer.run(Plan{Plan::Sign{}}, std::move(means));
    auto& signed_ = std::get<Done::Signed>(done.value);
    ASSERT_TRUE(signed_.outcome) << signed_.outcome.error();
    // A signed token in compact form is three parts joined by dots, header, payload and signature,
    // hence two dots.
    EXPECT_EQ(std::count(signed_.outcome->begin(), signed_.outcome->end(), '.'), 2);

    auto unsigned_ = performer.run(Plan{Plan::Sign{}}, steps::Means{});
    auto& failed = std::get<Done::Signed>(unsigned_.value);
    ASSERT_FALSE(failed.outcome);
    EXPECT_EQ(failed.outcome.error(), steps::backchannel::private_key_missing);
}

// Makes an equal plan on each call, so a test can give one away by move and still compare the
// result with another.
Plan browse_plan() {
    model::HttpRequest request{"GET", "https://idp.test/authorize", {}, {model::Param::make("state", "s")}};
    return Plan{
        Plan::Browse{request, "https://idp.test/authorize?state=s", "http://127.0.0.1:8400/cb", StepKind::SignIn}};
}

TEST(Perform, ABrowserStepWithoutBrowserOrCancelReceiverOpensNothing) {
    Performer performer;
    bool browsed = false;
    // Accepts arguments of any type and only notes that it was called, as reaching it at all would
    // be the failure.
    performer.services.browse = [&](auto...) -> asio::awaitable<browser::Outcome> {
        browsed = true;
        co_return error::fail(std::string("unused"));
    };
    steps::Means no_browser;
    no_browser.cancel = test_steps::cancel();
    steps::Means no_cancel;
    no_cancel.browser = "/usr/bin/chromium";
    // Each of the two Means lacks exactly one thing that a browser step needs, so the two
    // conditions are tested apart. Pointers let the loop move from the originals instead of from
    // copies.
    for (auto* means : {&no_browser, &no_cancel}) {
        auto done = performer.run(browse_plan(), std::move(*means));
        auto& result = std::get<Done::Browse>(done.value);
        ASSERT_FALSE(result.outcome);
        EXPECT_EQ(result.outcome.error(), "no browser to open");
        EXPECT_EQ(result.request, std::get<Plan::Browse>(browse_plan().value).request);
        EXPECT_EQ(result.kind, StepKind::SignIn);
    }
    EXPECT_FALSE(browsed);
}

TEST(Perform, ABrowserStepBrowsesAndRecordsTheHopsOfItsEvents) {
    Performer performer;
    std::vector<std::string> calls;
    // The fake notes what it was given and returns a session with one event. It writes into the
    // same list as the fake recorder below, so the list also proves the order: browse first,
    // record after.
    performer.services.browse = [&](std::filesystem::path browser, std::string url, std::string redirect_uri,
                                    browser::CancelReceiver, std::int64_t started_at,
                                    bool keep) -> asio::awaitable<browser::Outcome> {
        calls.push_back(browser.string() + " " + url + " " + redirect_uri + " " + std::to_string(started_at) + " " +
                        (keep ? "keep" : "mask"));
        browser::Browsed browsed;
        browsed.events = {nlohmann::json{{"method", "Network.requestWillBeSent"}, {"sessionId", "S1"}}};
        browsed.session_id = "S1";
        browsed.redirect_uri = redirect_uri;
        browsed.end = browser::Ended::caught(redirect_uri + "?code=c&state=s");
        browsed.started_at = started_at;
        co_return browsed;
    };
    performer.services.front_channel = [&](const std::vector<nlohmann::json>& events, std::string_view session_id,
                                           std::string_view redirect_uri, std::int64_t started_at, bool keep) {
        calls.push_back("record " + std::to_string(events.size()) + " " + std::string(session_id) + " " +
                        std::string(redirect_uri) + " " + std::to_string(started_at) + " " + (keep ? "keep" : "mask"));
        model::Hop hop;
        hop.kind = "Document";
        return std::vector<model::Hop>{hop};
    };
    steps::Means means;
    means.browser = "/usr/bin/chromium";
    means.cancel = test_steps::cancel();
    means.started_at = 5'000;
    means.keep_cookie_values = true;
    auto done = performer.run(browse_plan(), std::move(means));

    // The same start time and cookie switch must reach both services: 5000 and keep appear in each
    // line. The 1 is the number of events that the browse fake returned.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "/usr/bin/chromium https://idp.test/authorize?state=s http://127.0.0.1:8400/cb 5000 keep",
                         "record 1 S1 http://127.0.0.1:8400/cb 5000 keep"}));
    auto& result = std::get<Done::Browse>(done.value);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->end, browser::Ended::caught("http://127.0.0.1:8400/cb?code=c&state=s"));
    ASSERT_EQ(result.hops.size(), 1u);
    EXPECT_EQ(result.hops[0].kind, "Document");
}

TEST(Perform, ASessionThatCouldNotBeSetUpRecordsNoHops) {
    Performer performer;
    bool recorded = false;
    performer.services.browse = [](auto...) -> asio::awaitable<browser::Outcome> {
        co_return error::fail(std::string("starting the browser: No such file or directory (os error 2)"));
    };
    // Without a session there are no events to turn into hops, so the recorder must not be called.
    // The flag is needed to see that, since an empty list of hops could also have come from this
    // fake.
    performer.services.front_channel = [&](auto&&...) {
        recorded = true;
        return std::vector<model::Hop>{};
    };
    steps::Means means;
    means.browser = "/nowhere/chromium";
    means.cancel = test_steps::cancel();
    auto done = performer.run(browse_plan(), std::move(means));
    auto& result = std::get<Done::Browse>(done.value);
    ASSERT_FALSE(result.outcome);
    EXPECT_EQ(result.outcome.error(), "starting the browser: No such file or directory (os error 2)");
    EXPECT_FALSE(recorded);
    EXPECT_TRUE(result.hops.empty());
}

}  // namespace
