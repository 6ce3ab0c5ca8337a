// Browsing sessions against Debian's headless Chromium (through the tests'
// wrapper) and the test provider, whose login and consent pages submit
// themselves: a sign-in caught in the browser, and the other three ends,
// each leaving no browser and no profile behind; then the hops the recorder
// builds from the real events.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/recorder.hpp"
#include "browser/session.hpp"
#include "crypto/base64.hpp"
#include "crypto/digest.hpp"
#include "loopback_server.hpp"
#include "mask/mask.hpp"
#include "protocol/redirect.hpp"
#include "provider_test.hpp"
#include "run_async.hpp"
#include "temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace clients = testing_support::provider_clients;
using asio::awaitable;
using nlohmann::json;
using testing_http::LoopbackServer;

constexpr const char* wrapper = QUORVELLE_CHROMIUM;
// The tests end at the caught redirect, so just the SHA-256 of this verifier leaves the process,
// as the challenge in sign_in_url.
constexpr const char* verifier = "dBjftJeZ4CVP-mJ92K9ZtWE3vrYVEsUCHdcEdSaCeY-nA9Kb";
// Goes out in the sign-in address and has to come back unchanged in the caught redirect.
constexpr const char* state = "state-1234";

// The processes whose command line names a profile under `dir`: the
// browser itself (its helpers are started without one).
std::vector<pid_t> browsers_in(const fs::path& dir) {
    std::vector<pid_t> found;
    // The closing slash makes the match need a profile inside `dir`: with `dir` at /tmp/ab, a
    // profile under /tmp/abc is not counted.
    const std::string wanted = "--user-data-dir=" + dir.string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Besides the processes, /proc holds entries such as "self" and "meminfo"; names made of
        // digits alone are process ids, so stol below cannot fail on a word.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = test_files::file_text(entry.path() / "cmdline");
        // The kernel separates the arguments with NUL bytes, and each is compared from its start,
        // so an argument that merely contains the option further in does not count. For
        // "chromium\0--user-data-dir=..." the first pass finds the NUL at 8 and the second
        // compares from 9.
        for (std::size_t at = 0; at < cmdline.size();) {
            auto end = cmdline.find('\0', at);
            if (cmdline.compare(at, wanted.size(), wanted) == 0) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                // One matching argument is enough; going on could list the same pid twice.
                break;
            }
            // A last argument without a closing NUL gives npos, and npos + 1 would wrap to 0 and
            // start the scan again without end, so the size is used to stop the loop.
            at = end == std::string::npos ? cmdline.size() : end + 1;
        }
    }
    return found;
}

std::string form(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because isalnum is undefined for negative values other than
    // EOF, and a negative c >> 4 would index before the table.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Suspends the calling coroutine without blocking the thread, so a session on the same executor
// goes on meanwhile. The timer is a local of the coroutine and so lives until its wait is over.
awaitable<void> sleep_for(std::chrono::milliseconds span) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, span);
    co_await timer.async_wait(asio::use_awaitable);
}

// Turns the end into a word for failure messages. The names are picked by the variant's index, so
// they must stay in the order of its alternatives, and a new alternative needs a name here or the
// lookup runs past the array.
const char* end_name(const browser::Ended& end) {
    static const char* names[] = {"caught", "closed", "cancelled", "timed out"};
    return names[end.how.index()];
}

// A page that stays put and, once loaded, asks for /loaded: by then the
// navigation has been answered and the session is waiting.
const std::map<std::string, std::string> stay_pages = {
    {"/stay",
     "<!doctype html><title>Stay</title><p>Stay here.<script>"
     "addEventListener('load', () => fetch('/loaded'));</script>"},
    {"/loaded", "ok"},
};

// The provider and the server on the client's port are shared by the suite, while the profile
// directory is new for each test. A test builds an address, hands it to browse(), which runs a
// whole session to its end, and then looks at the outcome; expect_nothing_left() checks the
// directory that options() gave the session. The helpers that build addresses need the provider
// and the port, so they work only once SetUpTestSuite has run.
class BrowsingSession : public testing_support::ProviderTest {
public:
    static void SetUpTestSuite() {
        // Nothing may reach the redirect URI's port: it is watched.
        client_port() = std::unique_ptr<LoopbackServer>(new LoopbackServer(LoopbackServer::for_browser()));
        // The port is chosen when the server starts, so the server has to exist before the
        // provider, which must be told the full redirect URIs at its start.
        const std::string port = std::to_string(client_port()->port());
        testing_support::ProviderOptions options;
        options.auto_interactions = true;
        options.extra_redirect_uris = {"http://127.0.0.1:" + port + "/cb", "http://LOCALHOST:" + port + "/cb"};
        start_provider(options);
    }
    static void TearDownTestSuite() {
        // Stops in the reverse order of the start: the provider goes first, then the server whose
        // port it was told about.
        ProviderTest::TearDownTestSuite();
        client_port().reset();
    }

protected:
    void SetUp() override {
        ProviderTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a missing browser shows as
        // this message and not as a string of failed launches.
        ASSERT_TRUE(fs::exists("/usr/lib/chromium/chromium")) << "Debian's chromium is missing: run scripts/setup";
    }

    // Returned by reference so that the suite's set-up can fill the pointer and its tear-down can
    // empty it. Outside those two it is null, and redirect_uri() dereferences it without a check.
    static std::unique_ptr<LoopbackServer>& client_port() {
        static std::unique_ptr<LoopbackServer> server;
        return server;
    }

    // The host goes in exactly as spelled, which lets a test ask for "LOCALHOST" and compare with
    // the form the browser makes of it.
    static std::string redirect_uri(const char* host = "127.0.0.1") {
        return std::string("http://") + host + ":" + std::to_string(client_port()->port()) + "/cb";
    }

    // Builds the authorization request for a public client with PKCE: the challenge is the
    // URL-safe Base64 of the verifier's SHA-256, as S256 asks. The redirect URI goes through
    // form() because its colons and slashes belong to a value; the challenge uses an alphabet that
    // needs no escaping.
    static std::string sign_in_url(const std::string& redirect) {
        auto digest = crypto::digest::sha256(verifier);
        const std::string challenge = crypto::base64::encode_url(crypto::ByteView(digest.data(), digest.size()));
        return provider().authorization_endpoint() + "?client_id=" + std::string(clients::public_pkce) +
               "&response_type=code&scope=openid&redirect_uri=" + form(redirect) + "&state=" + state +
               "&nonce=nonce-1&code_challenge=" + challenge + "&code_challenge_method=S256";
    }

    browser::BrowseOptions options() const {
        browser::BrowseOptions options;
        // The profiles go under the test's own directory, the one place where
        // expect_nothing_left() and browsers_in() look for leftovers.
        options.browser.temp_dir = profiles_.path();
        options.catch_pause = std::chrono::milliseconds(200);
        return options;
    }

    // The session's outcome, with the cancel sender dropped only at the end
    // unless `cancel_when_waiting` sends it once the page has loaded.
    browser::Outcome browse(std::string url, std::string redirect, bool keep, browser::BrowseOptions options,
                            const std::function<awaitable<void>(async::OneshotSender<error::Unit>&)>& meanwhile = {}) {
        // Filled from inside the coroutine; still empty after the run if the session's sender went
        // away without sending.
        std::optional<browser::Outcome> outcome;
        auto [cancel, listener] = async::make_oneshot<error::Unit>();
        test_async::run(
            [&]() -> awaitable<void> {
                const auto executor = co_await asio::this_coro::executor;
                auto [done, finished] = async::make_oneshot<browser::Outcome>();
                // The session runs as a coroutine of its own so that `meanwhile` can act while it
                // waits. It takes the arguments by reference, which holds because browse() does
                // not return before the run ends, but it owns the listener and the sender, which
                // can only be moved.
                asio::co_spawn(
                    executor,
                    [&, done = std::move(done), listener = std::move(listener)]() mutable -> awaitable<void> {
                        auto result = co_await browser::browse(wrapper, url, redirect, std::move(listener), 1'000'000,
                                                               keep, options);
                        done.send(std::move(result));
                    },
                    asio::detached);
                // `meanwhile` gets the sender itself by reference, so it can send on it or move it
                // away and drop it. It is finished before the outcome is awaited, so it must not
                // wait for the session's end.
                if (meanwhile) co_await meanwhile(cancel);
                outcome = co_await finished.receive(asio::use_awaitable);
            },
            4);
        // A session that ended without an outcome becomes an ordinary failure, which the tests
        // print, where reading the empty optional would be undefined.
        if (!outcome) return error::fail(std::string("the session gave nothing"));
        return std::move(*outcome);
    }

    // Means something only for sessions started with options(), and only after browse() has
    // returned. Both checks are non-fatal, so a leftover profile does not hide a browser that
    // still runs.
    void expect_nothing_left() const {
        EXPECT_TRUE(fs::is_empty(profiles_.path())) << "a profile was left";
        EXPECT_TRUE(browsers_in(profiles_.path()).empty()) << "a browser still runs";
    }

    // Made anew for each test but shared by the rounds of a loop inside one, which is why the
    // loops check it at the end of a round.
    test_files::TempDir profiles_;
};

// Runs the full sign-in twice, with an address that is already in normal form and with one that
// the browser rewrites, since the catch has to work for both.
TEST_F(BrowsingSession, CatchesTheSignInInsideTheBrowser) {
    for (const char* host : {"127.0.0.1", "LOCALHOST"}) {
        const std::string redirect = redirect_uri(host);
        auto outcome = browse(sign_in_url(redirect), redirect, false, options());
        ASSERT_TRUE(outcome) << outcome.error();
        const browser::Browsed& browsed = *outcome;
        auto* caught = std::get_if<browser::Ended::Caught>(&browsed.end.how);
        ASSERT_TRUE(caught) << end_name(browsed.end) << "\n" << provider().log();
        // The browser asks for the redirect URI in its normal form.
        EXPECT_TRUE(caught->url.starts_with(redirect_uri(host == std::string("LOCALHOST") ? "localhost" : host) + "?"))
            << caught->url;
        // The caught address is read back with the same parser the program has for redirects, so
        // the code and the state are compared after decoding.
        auto redirect_query = protocol::redirect::parse_redirect(caught->url);
        ASSERT_TRUE(redirect_query);
        EXPECT_TRUE(redirect_query->code && !redirect_query->code->empty());
        EXPECT_EQ(redirect_query->state, state);
        EXPECT_EQ(redirect_query->error, std::nullopt);

        EXPECT_FALSE(browsed.session_id.empty());
        // The session reports the redirect URI as it was given, "LOCALHOST" included, though the
        // caught address has it in lower case.
        EXPECT_EQ(browsed.redirect_uri, redirect);
        // The start time is the number browse() passed in, not a clock reading, so it can be
        // compared exactly.
        EXPECT_EQ(browsed.started_at, 1'000'000);
        EXPECT_EQ(browsed.lost_events, 0u);
        EXPECT_FALSE(browsed.events.empty());
        // This key is no part of a DevTools event, so finding it shows that the session stamped
        // the events it recorded.
        for (const auto& event : browsed.events) EXPECT_TRUE(event.contains("quorvelle_ms"));
        expect_nothing_left();
    }
    // Nothing but the caught page's icon may reach the client's port: while
    // the session runs the icon is answered in the browser too, but a
    // browser slow enough to ask for it only as it shuts down (its DevTools
    // sessions detached) sends it on to the network.
    for (const auto& line : client_port()->request_lines())
        EXPECT_EQ(line, "GET /favicon.ico HTTP/1.1") << "the redirect reached the client's port";
}

// Does the same sign-in without and with kept cookie values, turns the recorded events into hops
// and follows them in order: the first redirect, the login form, the caught page and the session
// cookie. At the end it goes back to the raw events and looks for secrets the masking should have
// removed.
TEST_F(BrowsingSession, TheRecorderFollowsTheRedirectsAndTheSessionCookie) {
    for (bool keep : {false, true}) {
        const std::string redirect = redirect_uri();
        auto outcome = browse(sign_in_url(redirect), redirect, keep, options());
        ASSERT_TRUE(outcome) << outcome.error();
        ASSERT_TRUE(std::holds_alternative<browser::Ended::Caught>(outcome->end.how)) << end_name(outcome->end);
        // `keep` goes to both steps, the recording and the building of the hops, and has to be the
        // same in both.
        auto hops = browser::front_channel(outcome->events, outcome->session_id, outcome->redirect_uri,
                                           outcome->started_at, keep);
        ASSERT_FALSE(hops.empty());

        // The chain starts at the authorization endpoint, which sends the
        // browser on to the login.
        EXPECT_EQ(hops.front().url, sign_in_url(redirect));
        EXPECT_EQ(hops.front().method, "GET");
        EXPECT_EQ(hops.front().kind, "Document");
        ASSERT_TRUE(hops.front().status);
        // The kind of redirect is the provider's choice, so 302 and 303 pass alike; what matters
        // is that the answer carries a location.
        EXPECT_GE(*hops.front().status, 300);
        EXPECT_LT(*hops.front().status, 400);
        ASSERT_TRUE(hops.front().location);
        EXPECT_NE(hops.front().location->find("/interaction/"), std::string::npos);
        EXPECT_GE(hops.front().at, 1'000'000);
        EXPECT_FALSE(hops.front().request_headers.empty());
        EXPECT_FALSE(hops.front().response_headers.empty());

        // The login form went out with its password masked.
        const model::Hop* login = nullptr;
        // Takes the last matching hop. The pointer leads into `hops`, as do the others below, so
        // the vector must not change while they are in use.
        for (const auto& hop : hops)
            if (hop.method == "POST" && hop.url.ends_with("/login")) login = &hop;
        ASSERT_TRUE(login);
        ASSERT_TRUE(login->body);
        EXPECT_NE(login->body->find("login=alice"), std::string::npos) << *login->body;
        // Finds the start of the mask, so a longer row of dots passes too.
        EXPECT_NE(login->body->find("password=\u2022\u2022\u2022"), std::string::npos) << *login->body;
        EXPECT_EQ(login->body->find(provider().password()), std::string::npos);

        // The last document request is the caught one, answered in the
        // browser with the caught page.
        const model::Hop* caught = nullptr;
        // Keeps the first hop marked as caught and passes over later ones.
        for (const auto& hop : hops)
            if (hop.caught) caught = caught ? caught : &hop;
        ASSERT_TRUE(caught);
        EXPECT_TRUE(caught->url.starts_with(redirect + "?code="));
        EXPECT_EQ(caught->status, 200);

        // The provider's session cookie: set once logged in, sent back
        // through the rest of the chain; its value only when kept.
        const model::Cookie* set = nullptr;
        const model::Cookie* sent = nullptr;
        // Takes the first time the cookie is set and the first time it is sent, each on its own,
        // since a response sets it and a later request carries it.
        for (const auto& hop : hops) {
            for (const auto& cookie : hop.cookies_set)
                if (cookie.name == "_session" && !set) set = &cookie;
            for (const auto& cookie : hop.cookies_sent)
                if (cookie.name == "_session" && !sent) sent = &cookie;
        }
        ASSERT_TRUE(set) << keep;
        ASSERT_TRUE(sent) << keep;
        EXPECT_NE(std::find(set->attributes.begin(), set->attributes.end(), "httponly"), set->attributes.end());
        if (keep) {
            ASSERT_TRUE(set->value);
            EXPECT_FALSE(set->value->empty());
            // With both values kept, the first one sent must be the first one set, which ties the
            // two records to the same cookie.
            EXPECT_EQ(sent->value, set->value);
        } else {
            EXPECT_EQ(set->value, std::nullopt);
            EXPECT_EQ(sent->value, std::nullopt);
        }
        // Cookies are told in the hop's own cookie lists, where `keep` governs their values; left
        // among the plain headers, they would show the value even when it was not to be kept.
        for (const auto& hop : hops) {
            for (const auto& [name, value] : hop.request_headers) EXPECT_NE(name, "Cookie");
            for (const auto& [name, value] : hop.response_headers) EXPECT_NE(name, "Set-Cookie");
        }

        // The real events as the events file holds them: no text in them,
        // nor any text that Base64 hides (Chromium's postDataEntries), holds
        // the password or a kept cookie value.
        std::vector<std::string> secrets = {provider().password()};
        // Without `keep` the hops hold no value to search for, so that round looks for the
        // password alone.
        if (keep && set->value) secrets.push_back(*set->value);
        std::size_t texts = 0;
        // A std::function and not a plain lambda, because it calls itself. Iterating over a JSON
        // object gives its values, so the search covers values at any depth but not the key names.
        std::function<void(const nlohmann::json&)> search = [&](const nlohmann::json& value) {
            if (value.is_structured()) {
                for (const auto& item : value) search(item);
                return;
            }
            if (!value.is_string()) return;
            ++texts;
            const std::string& text = value.get_ref<const std::string&>();
            // Most texts are not Base64 and give no result, and then only the text itself is
            // searched. Padding is optional so that encoded text without its '=' signs is looked
            // into as well.
            auto decoded =
                crypto::base64::decode(text, crypto::base64::Alphabet::Standard, crypto::base64::PadRule::Optional);
            for (const auto& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
                if (decoded) {
                    const std::string plain(decoded->begin(), decoded->end());
                    EXPECT_EQ(plain.find(secret), std::string::npos) << text;
                }
            }
        };
        search(mask::mask(nlohmann::json(outcome->events)));
        // A search through almost nothing would pass without proving much; the count shows that it
        // went through real traffic.
        EXPECT_GT(texts, 100u);
        expect_nothing_left();
    }
}

// Waits until the page under test has loaded, then lets `then` act.
std::function<awaitable<void>(async::OneshotSender<error::Unit>&)> once_loaded(
    const LoopbackServer& pages, std::function<void(async::OneshotSender<error::Unit>&)> then) {
    // The server is held by reference and must outlive the session; `then` is copied. The
    // coroutine reads both through this closure, which browse() keeps alive as its `meanwhile`
    // argument.
    return [&pages, then](async::OneshotSender<error::Unit>& cancel) -> awaitable<void> {
        // Looks up to 600 times at 50 ms intervals, so a slow start has about 30 seconds.
        for (int tries = 0; tries < 600 && !pages.saw_path("/loaded"); ++tries)
            co_await sleep_for(std::chrono::milliseconds(50));
        // Not fatal: `then` acts even if the page never loaded, so the cancel or the kill still
        // ends the session and the test need not sit out the wait limit.
        EXPECT_TRUE(pages.saw_path("/loaded"));
        then(cancel);
    };
}

// Sending the cancel and dropping its sender have to end the session in the same way, so a caller
// that goes away cancels as well.
TEST_F(BrowsingSession, ACancelClosesTheBrowser) {
    for (bool drop : {false, true}) {
        // A new server for each round, because requests seen in the first would make once_loaded()
        // act at once in the second.
        auto pages = LoopbackServer::for_browser(stay_pages);
        auto outcome = browse(pages.url("/stay"), redirect_uri(), false, options(),
                              once_loaded(pages, [drop](async::OneshotSender<error::Unit>& cancel) {
                                  if (drop) {
                                      // Moving the sender into a local destroys it at the end of
                                      // this block, without anything having been sent.
                                      auto gone = std::move(cancel);
                                  } else {
                                      cancel.send(error::Unit{});
                                  }
                              }));
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_TRUE(std::holds_alternative<browser::Ended::Cancelled>(outcome->end.how)) << end_name(outcome->end);
        expect_nothing_left();
    }
}

TEST_F(BrowsingSession, ABrowserThatGoesAwayEndsTheSessionAsClosed) {
    auto pages = LoopbackServer::for_browser(stay_pages);
    const fs::path profiles = profiles_.path();
    auto outcome = browse(pages.url("/stay"), redirect_uri(), false, options(),
                          once_loaded(pages, [profiles](async::OneshotSender<error::Unit>&) {
                              // Exactly one process should name the profile; none would mean that
                              // the kill below hits nothing and the session ends for another
                              // reason.
                              auto running = browsers_in(profiles);
                              EXPECT_EQ(running.size(), 1u);
                              // SIGKILL cannot be caught, so the browser has no chance to close
                              // its connection in an orderly way or to remove its profile; the
                              // session has to clean up by itself.
                              for (pid_t pid : running) ::kill(pid, SIGKILL);
                          }));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(std::holds_alternative<browser::Ended::Closed>(outcome->end.how)) << end_name(outcome->end);
    // What happened before is still recorded.
    bool navigated = false;
    // The method is tested first, and only then are `params` and `request` read: on a constant
    // JSON object, operator[] needs the key to be there, and other events may lack it.
    for (const auto& event : outcome->events)
        navigated = navigated || (event.value("method", "") == "Network.requestWillBeSent" &&
                                  event["params"]["request"].value("url", "") == pages.url("/stay"));
    EXPECT_TRUE(navigated);
    expect_nothing_left();
}

TEST_F(BrowsingSession, TimesOutWhenNothingEnds) {
    // Also without a redirect URI: nothing is armed, nothing can be caught.
    for (const std::string& redirect : {redirect_uri(), std::string()}) {
        auto pages = LoopbackServer::for_browser(stay_pages);
        auto short_wait = options();
        // Long enough for the page to open, short enough for the test. No `meanwhile` is given, so
        // nothing but this limit ends the session.
        short_wait.wait_limit = std::chrono::milliseconds(1500);
        auto outcome = browse(pages.url("/stay"), redirect, false, short_wait);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_TRUE(std::holds_alternative<browser::Ended::TimedOut>(outcome->end.how)) << end_name(outcome->end);
        EXPECT_EQ(outcome->redirect_uri, redirect);
        expect_nothing_left();
    }
}

// The first three addresses are refused for what they are, and the last case has a good address
// but no browser to start. The messages are compared whole, so a change of wording in the code
// shows up here.
TEST_F(BrowsingSession, FailuresBeforeTheWaitAreOneLine) {
    struct Case {
        std::string browser;
        std::string url;
        std::string error;
    } cases[] = {
        {wrapper, "file:///etc/passwd", "the browser opens only http and https addresses, not file:"},
        {wrapper, "javascript:alert(1)", "the browser opens only http and https addresses, not javascript:"},
        {wrapper, "not an address", "the address to open is not a URL: relative URL without a base"},
        {"/nonexistent/chromium", provider().authorization_endpoint(),
         "starting /nonexistent/chromium: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        std::optional<browser::Outcome> outcome;
        auto [cancel, listener] = async::make_oneshot<error::Unit>();
        // Calls the session directly, since browse() has the wrapper built in. The cancel sender
        // stays in the loop body and outlives the run, so the failure cannot come from a dropped
        // sender.
        test_async::run([&, listener = std::move(listener)]() mutable -> awaitable<void> {
            outcome =
                co_await browser::browse(c.browser, c.url, redirect_uri(), std::move(listener), 0, false, options());
        });
        // Two layers: the optional tells that the coroutine ran to its end, and the outcome inside
        // it must then be an error.
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome) << c.url;
        EXPECT_EQ(outcome->error(), c.error);
        EXPECT_TRUE(browsers_in(profiles_.path()).empty());
    }
}

}  // namespace
