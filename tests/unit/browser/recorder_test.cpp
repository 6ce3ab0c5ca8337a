// The front-channel recorder over hand-made DevTools events: which events
// count, redirect chains, the pairing of ExtraInfo events with hops, masking
// of bodies and headers, and the cookie rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/recorder.hpp"
#include "mask/mask.hpp"

namespace {

using model::Cookie;
using model::Header;
using nlohmann::json;

// event() stamps this session on each event by default and record() names it as the page's, so an
// event counts as the page's own unless a test gives it another session.
constexpr const char* page = "PAGE-SESSION";
// record() passes this to the recorder in each run; a test that needs another redirect URI has to
// call front_channel itself, as the one for an empty URI does.
constexpr const char* redirect_uri = "http://127.0.0.1:8765/cb";
const std::string hidden(mask::hidden);

// Builds one recorded event: the DevTools message plus quorvelle_ms, the offset that is added to
// the start time to give a hop its time. A null session leaves sessionId out instead of setting it
// to null.
json event(std::string method, json params, std::uint64_t ms = 0, const char* session = page) {
    json e = {{"method", std::move(method)}, {"params", std::move(params)}, {"quorvelle_ms", ms}};
    if (session) e["sessionId"] = session;
    return e;
}

json request(std::string id, std::string url, json extra = json::object()) {
    json params = {{"requestId", std::move(id)},
                   {"type", "Document"},
                   {"request", {{"url", std::move(url)}, {"method", "GET"}, {"headers", json::object()}}}};
    // update() replaces whole top-level keys and does not merge below them, so a caller that gives
    // its own "request" must repeat the URL and method in it.
    params.update(extra);
    return event("Network.requestWillBeSent", std::move(params));
}

// DevTools reports a redirect as another requestWillBeSent under the same request id. The status
// and location given here therefore describe the answer to the previous hop, while the URL is that
// of the new one.
json redirected(std::string id, std::string url, int status, std::string location) {
    return request(std::move(id), std::move(url),
                   {{"redirectResponse", {{"status", status}, {"headers", {{"Location", std::move(location)}}}}}});
}

// The status is JSON rather than a number so that tests can also pass fractions, texts, null and
// values out of range.
json response(std::string id, json status, json headers = json::object()) {
    return event("Network.responseReceived",
                 {{"requestId", std::move(id)}, {"response", {{"status", std::move(status)}, {"headers", headers}}}});
}

// An ExtraInfo event names its request id but no hop. In a redirect chain, where the hops share
// one id, only the order of the events tells which hop it belongs to.
json sent_cookies(std::string id, json associated) {
    return event("Network.requestWillBeSentExtraInfo",
                 {{"requestId", std::move(id)}, {"associatedCookies", std::move(associated)}});
}

json received_cookies(std::string id, json headers, json blocked = json::array()) {
    return event(
        "Network.responseReceivedExtraInfo",
        {{"requestId", std::move(id)}, {"headers", std::move(headers)}, {"blockedCookies", std::move(blocked)}});
}

// Runs the recorder for this file's page session and redirect URI. With keep off, cookies come out
// without their values; started_at is the base for hop times, so an event with offset 0 gives 1000
// by default.
std::vector<model::Hop> record(const std::vector<json>& events, bool keep = false, std::int64_t started_at = 1000) {
    return browser::front_channel(events, page, redirect_uri, started_at, keep);
}

// The default value, nullopt, is what a masked, withheld or refused cookie has. It differs from
// "", which stands for a kept cookie whose value is empty or not given.
Cookie cookie(std::string name, std::vector<std::string> attributes = {}, std::vector<std::string> blocked = {},
              std::optional<std::string> value = std::nullopt) {
    return Cookie{std::move(name), std::move(attributes), std::move(blocked), std::move(value)};
}

TEST(FrontChannel, KeepsOnlyTheEventsOfThePageSession) {
    auto hops = record({
        event("Network.requestWillBeSent", request("1", "http://a.test/")["params"], 0, "OTHER"),
        event("Network.requestWillBeSent", request("1", "http://b.test/")["params"], 0, nullptr),
        request("2", "http://c.test/"),
        event("Network.responseReceived", response("2", 500)["params"], 0, "OTHER"),
    });
    ASSERT_EQ(hops.size(), 1u);
    EXPECT_EQ(hops[0].url, "http://c.test/");
    // The response from the other session has the same request id as the page's own request. A 500
    // here would mean that events were matched by id without regard to their session.
    EXPECT_EQ(hops[0].status, std::nullopt);
}

TEST(FrontChannel, ARedirectChainGivesOneHopPerRequest) {
    // All four events share id 7. Each redirectResponse completes the hop before it and then opens
    // a new one, and the last response completes the third, which gives the statuses 303, 302 and
    // 200.
    auto hops = record({
        request("7", "http://idp.test/auth?x=1"),
        redirected("7", "http://idp.test/interaction/u1", 303, "/interaction/u1"),
        redirected("7", "http://127.0.0.1:8765/cb?code=abc&state=s", 302, "http://127.0.0.1:8765/cb?code=abc&state=s"),
        response("7", 200, {{"Content-Type", "text/html"}}),
    });
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0].status, 303);
    EXPECT_EQ(hops[0].location, "/interaction/u1");
    // The location is given twice: in its own field and, as sent, among the response headers.
    EXPECT_EQ(hops[0].response_headers, (std::vector<Header>{{"Location", "/interaction/u1"}}));
    EXPECT_EQ(hops[1].status, 302);
    EXPECT_EQ(hops[1].location, "http://127.0.0.1:8765/cb?code=abc&state=s");
    EXPECT_EQ(hops[2].status, 200);
    EXPECT_EQ(hops[2].location, std::nullopt);
    EXPECT_EQ(hops[2].response_headers, (std::vector<Header>{{"Content-Type", "text/html"}}));
    // A hop is caught by its own URL, not by where it redirects to. The second hop's Location is
    // the redirect URI, but only the third hop requests it.
    EXPECT_FALSE(hops[0].caught);
    EXPECT_FALSE(hops[1].caught);
    EXPECT_TRUE(hops[2].caught);
    for (const auto& hop : hops) {
        EXPECT_EQ(hop.lane, model::Channel::Front);
        EXPECT_EQ(hop.kind, "Document");
        EXPECT_EQ(hop.method, "GET");
        EXPECT_EQ(hop.ms, std::nullopt);
    }
}

TEST(FrontChannel, FillsTheFieldsOfAHopFromItsRequest) {
    // A request with missing or wrongly typed fields still makes a hop: no type gives "Other", the
    // number 5 as URL and the absent method give empty texts, and without quorvelle_ms the hop
    // gets the start time itself.
    json bare = event("Network.requestWillBeSent", {{"requestId", "9"}, {"request", {{"url", 5}}}});
    bare.erase("quorvelle_ms");
    json post = request("10", "http://idp.test/login",
                        {{"request",
                          {{"url", "http://idp.test/login"},
                           {"method", "POST"},
                           {"headers", {{"Content-Type", "application/x-www-form-urlencoded"}}},
                           {"postData", "login=alice&Password=wonderland&NewPASSWORD_2=x&remember=on"}}}});
    post["quorvelle_ms"] = 250;
    json empty_post = request("11", "http://idp.test/x",
                              {{"request", {{"url", "http://idp.test/x"}, {"method", "POST"}, {"postData", ""}}}});
    json redirect_on_new_id = redirected("12", "http://idp.test/y", 302, "/z");
    auto hops = record({bare, post, empty_post, redirect_on_new_id}, false, 5000);
    ASSERT_EQ(hops.size(), 4u);

    EXPECT_EQ(hops[0].kind, "Other");
    EXPECT_EQ(hops[0].method, "");
    EXPECT_EQ(hops[0].url, "");
    EXPECT_EQ(hops[0].body, std::nullopt);
    EXPECT_EQ(hops[0].at, 5000);

    EXPECT_EQ(hops[1].method, "POST");
    // Form fields with "password" in their name are masked in any letter case and also inside a
    // longer name, as in NewPASSWORD_2. The names, the order and the other fields stay readable.
    EXPECT_EQ(hops[1].body, "login=alice&Password=" + hidden + "&NewPASSWORD_2=" + hidden + "&remember=on");
    // The start time 5000 plus the event's offset of 250.
    EXPECT_EQ(hops[1].at, 5250);
    EXPECT_EQ(hops[1].request_headers, (std::vector<Header>{{"Content-Type", "application/x-www-form-urlencoded"}}));

    // An empty postData is kept as an empty body, distinct from the nullopt of the first hop,
    // which had no postData at all.
    EXPECT_EQ(hops[2].body, "");
    // A redirect response on a request id without hops completes nothing.
    EXPECT_EQ(hops[3].status, std::nullopt);
    EXPECT_EQ(hops[3].url, "http://idp.test/y");
}

TEST(FrontChannel, TimesOutOfRangeCountAsZero) {
    // A whole offset is added to the start time of 100 even when negative, so -7 gives 93. A
    // fraction, a text and 2^63, which is one more than a signed 64-bit integer holds, leave the
    // time at 100.
    struct Case {
        json ms;
        std::int64_t at;
    } cases[] = {
        {json(7), 107}, {json(-7), 93}, {json(2.5), 100}, {json("7"), 100}, {json(std::uint64_t{1} << 63), 100},
    };
    for (const auto& c : cases) {
        json e = request("1", "http://idp.test/");
        e["quorvelle_ms"] = c.ms;
        auto hops = record({e}, false, 100);
        ASSERT_EQ(hops.size(), 1u);
        EXPECT_EQ(hops[0].at, c.at) << c.ms.dump();
    }
}

TEST(FrontChannel, TakesOnlyWholeStatusesThatFit) {
    // A status has to fit 16 bits without a sign. 65536 must be dropped and not cut down, since
    // cutting would turn it into 0, which is itself accepted here.
    struct Case {
        json status;
        std::optional<std::uint16_t> expected;
    } cases[] = {
        {json(200), 200},
        {json(0), 0},
        {json(65535), 65535},
        {json(65536), std::nullopt},
        {json(-1), std::nullopt},
        {json(200.5), std::nullopt},
        {json("200"), std::nullopt},
        {json(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto hops = record({request("1", "http://idp.test/"), response("1", c.status)});
        ASSERT_EQ(hops.size(), 1u);
        EXPECT_EQ(hops[0].status, c.expected) << c.status.dump();
    }
}

TEST(FrontChannel, LoadingFailuresSetAndClearTheError) {
    auto failed = [](json params) { return event("Network.loadingFailed", std::move(params)); };
    auto hops = record({
        request("1", "http://idp.test/"),
        failed({{"requestId", "1"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}}),
        request("2", "http://idp.test/b"),
        failed({{"requestId", "2"}, {"errorText", "net::ERR_ABORTED"}}),
        failed({{"requestId", "2"}}),
        failed({{"requestId", "3"}, {"errorText", "net::ERR_FAILED"}}),
    });
    // The failure for id 3 belongs to no recorded request and makes no hop of its own.
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].error, "net::ERR_NAME_NOT_RESOLVED");
    // The latest failure decides: the second one for request 2 has no errorText and so clears
    // net::ERR_ABORTED.
    EXPECT_EQ(hops[1].error, std::nullopt);
}

TEST(FrontChannel, CatchesRequestsToTheRedirectUriOnly) {
    // After the redirect URI the URL must end or go on with "?" or "#". A plain prefix test would
    // also catch /cbx, which is another path.
    struct Case {
        const char* url;
        bool caught;
    } cases[] = {
        {"http://127.0.0.1:8765/cb?code=abc&state=s", true}, {"http://127.0.0.1:8765/cb", true},
        {"http://127.0.0.1:8765/cb#code=abc", true},         {"http://127.0.0.1:8765/cbx?code=abc", false},
        {"http://127.0.0.1:8765/favicon.ico", false},
    };
    for (const auto& c : cases) {
        auto hops = record({request("1", c.url)});
        ASSERT_EQ(hops.size(), 1u);
        EXPECT_EQ(hops[0].caught, c.caught) << c.url;
    }
    // An empty redirect URI catches nothing, although it is a prefix of every URL.
    EXPECT_FALSE(browser::front_channel({request("1", "http://127.0.0.1:8765/cb")}, page, "", 0, false)[0].caught);
}

TEST(FrontChannel, PairsExtraInfoWithTheHopsOfItsChainInOrder) {
    // Each event carries a cookie of its own, so the cookie found in a hop tells which event was
    // paired with it.
    json alpha = {{"cookie", {{"name", "a"}, {"value", "1"}}}, {"blockedReasons", json::array()}};
    json beta = {{"cookie", {{"name", "b"}, {"value", "2"}}}, {"blockedReasons", json::array()}};
    json gamma = {{"cookie", {{"name", "c"}, {"value", "3"}}}, {"blockedReasons", json::array()}};
    json delta = {{"cookie", {{"name", "d"}, {"value", "4"}}}, {"blockedReasons", json::array()}};
    // The nth ExtraInfo event of an id goes to the nth hop of that id, whichever of the two
    // arrives first. Here alpha and beta wait for their requests, gamma finds the third hop
    // already there, and delta has no hop to go to.
    auto hops = record(
        {
            // The ExtraInfo of the first two hops arrive before their requests.
            sent_cookies("7", {alpha}), sent_cookies("7", {beta}), request("7", "http://idp.test/auth"),
            redirected("7", "http://idp.test/login", 302, "/login"),
            redirected("7", "http://idp.test/done", 302, "/done"), sent_cookies("7", {gamma}),
            sent_cookies("7", {delta}),  // a fourth for three hops
            sent_cookies("8", {alpha}),  // a request the page never made
        },
        true);
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0].cookies_sent, (std::vector<Cookie>{cookie("a", {}, {}, "1")}));
    EXPECT_EQ(hops[1].cookies_sent, (std::vector<Cookie>{cookie("b", {}, {}, "2")}));
    EXPECT_EQ(hops[2].cookies_sent, (std::vector<Cookie>{cookie("c", {}, {}, "3")}));
}

TEST(FrontChannel, SortsCookiesSentAndWithheld) {
    // The entries are a cookie that was sent, one withheld with a reason that is not a text, one
    // without a cookie object and one without a list of reasons.
    json associated = json::array({
        {{"cookie", {{"name", "_session"}, {"value", "s3cr3t"}}}, {"blockedReasons", json::array()}},
        {{"cookie", {{"name", "other"}, {"value", "x"}}}, {"blockedReasons", {"SameSiteLax", 4, "PathMismatch"}}},
        {{"blockedReasons", json::array()}},
        {{"cookie", {{"name", "novalue"}}}},
    });
    auto kept = record({request("1", "http://idp.test/"), sent_cookies("1", associated)}, true);
    ASSERT_EQ(kept.size(), 1u);
    // A cookie without a blocking reason counts as sent, whether the list is empty or missing. An
    // entry without a cookie object is still listed, under the name "?".
    EXPECT_EQ(kept[0].cookies_sent, (std::vector<Cookie>{cookie("_session", {}, {}, "s3cr3t"), cookie("?", {}, {}, ""),
                                                         cookie("novalue", {}, {}, "")}));
    // A withheld cookie carries no value even when values are kept, and the reason 4 is dropped
    // because it is not a text.
    EXPECT_EQ(kept[0].cookies_not_sent, (std::vector<Cookie>{cookie("other", {}, {"SameSiteLax", "PathMismatch"})}));

    auto masked = record({request("1", "http://idp.test/"), sent_cookies("1", associated)}, false);
    EXPECT_EQ(masked[0].cookies_sent, (std::vector<Cookie>{cookie("_session"), cookie("?"), cookie("novalue")}));
    EXPECT_EQ(masked[0].cookies_not_sent, kept[0].cookies_not_sent);
}

TEST(FrontChannel, ListsCookiesSetAndRefused) {
    // DevTools joins several Set-Cookie headers into one text with line breaks. Both kinds of
    // break must split it, and the one at the end must not add a cookie with an empty name.
    json headers = {{"Set-Cookie",
                     "_session=abc; path=/; expires=Wed, 21 Oct 2026 07:28:00 GMT; httponly\r\n"
                     "_session.sig=def; path=/; samesite=lax\n"}};
    json blocked = json::array({
        {{"cookieLine", "tracker=1; Domain=other.test"}, {"blockedReasons", {"DomainMismatch"}}},
        {{"blockedReasons", {"SyntaxError"}}},
    });
    for (bool keep : {true, false}) {
        auto hops = record({request("1", "http://idp.test/"), received_cookies("1", headers, blocked)}, keep);
        ASSERT_EQ(hops.size(), 1u);
        auto value = [keep](const char* v) { return keep ? std::optional<std::string>(v) : std::nullopt; };
        // Attributes stay as written, except for expires, which is left out. The comma in its date
        // must not split the line.
        EXPECT_EQ(hops[0].cookies_set,
                  (std::vector<Cookie>{cookie("_session", {"path=/", "httponly"}, {}, value("abc")),
                                       cookie("_session.sig", {"path=/", "samesite=lax"}, {}, value("def"))}))
            << keep;
        // These expectations do not depend on keep: a refused cookie never shows its value, so the
        // "1" of tracker is missing in both runs. A refusal without a cookieLine is listed as "?".
        EXPECT_EQ(hops[0].cookies_refused,
                  (std::vector<Cookie>{cookie("tracker", {"Domain=other.test"}, {"DomainMismatch"}),
                                       cookie("?", {}, {"SyntaxError"})}));
        // The cookie headers themselves are never recorded.
        EXPECT_TRUE(hops[0].response_headers.empty());
    }
}

TEST(Headers, AreSortedWithCookiesLeftOutAndSecretsMasked) {
    // Cookie headers are left out in any letter case. Content-Length has a number as its value,
    // which is listed as an empty text instead of being dropped or converted.
    json headers = {{"Cookie", "a=1"},          {"set-cookie", "b=2"},  {"Authorization", "Basic eA=="},
                    {"User-Agent", "Chromium"}, {"Content-Length", 12}, {"X-Client-Secret", "no"}};
    EXPECT_EQ(
        browser::headers_of(headers),
        (std::vector<Header>{
            {"Authorization", hidden}, {"Content-Length", ""}, {"User-Agent", "Chromium"}, {"X-Client-Secret", "no"}}));
    EXPECT_TRUE(browser::headers_of(json::array({"a"})).empty());
    EXPECT_TRUE(browser::headers_of(json("Cookie: a=1")).empty());
}

TEST(Headers, OneIsFoundInAnyLetterCase) {
    json headers = {{"Location", "/next"}, {"X-Count", 3}};
    EXPECT_EQ(browser::header(headers, "location"), "/next");
    EXPECT_EQ(browser::header(headers, "LOCATION"), "/next");
    // The whole name has to match; a beginning of it is not enough.
    EXPECT_EQ(browser::header(headers, "locatio"), std::nullopt);
    // A header whose value is a number counts as not found here, whereas headers_of lists it with
    // an empty value.
    EXPECT_EQ(browser::header(headers, "x-count"), std::nullopt);
    EXPECT_EQ(browser::header(json::array(), "location"), std::nullopt);
    // The first match decides, even when its value is no text.
    EXPECT_EQ(browser::header({{"A", 1}, {"a", "x"}}, "a"), std::nullopt);
}

TEST(SetCookie, ReadsNameValueAndAttributes) {
    // Parts are split at ";" and trimmed, and empty parts are skipped. Only the first "="
    // separates name and value, so " sid = a=b " gives the name sid and the value a=b. Expires is
    // left out in any letter case.
    struct Case {
        const char* line;
        Cookie kept;
    } cases[] = {
        {"sid=abc; Path=/; Expires=Thu, 01 Jan 2099 00:00:00 GMT; HttpOnly",
         cookie("sid", {"Path=/", "HttpOnly"}, {}, "abc")},
        {"  sid = a=b ;; SameSite=Lax ; Max-Age=60 ; EXPIRES=x",
         cookie("sid", {"SameSite=Lax", "Max-Age=60"}, {}, "a=b")},
        {"flag; Path=/", cookie("flag; Path=/", {"Path=/"}, {}, "")},
        {"empty=", cookie("empty", {}, {}, "")},
        {"", cookie("", {}, {}, "")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::set_cookie(c.line, true), c.kept) << c.line;
        // Without keeping, only the value may differ, so the expected cookie is the kept one with
        // its value removed.
        Cookie unkept = c.kept;
        unkept.value.reset();
        EXPECT_EQ(browser::set_cookie(c.line, false), unkept) << c.line;
    }
}

TEST(SetCookie, LinesOfAHeaderEachMakeACookie) {
    // A CRLF is one break and a break at the very end adds nothing, but an empty line in the
    // middle gives a cookie with an empty name. An empty header gives no cookie.
    struct Case {
        const char* header;
        std::vector<std::string> names;
    } cases[] = {
        {"a=1\r\nb=2", {"a", "b"}},
        {"a=1\n", {"a"}},
        {"a=1\n\nb=2", {"a", "", "b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The header name is in lower case here and "Set-Cookie" in the test above: both spellings
        // must be found.
        auto hops = record({request("1", "http://idp.test/"), received_cookies("1", {{"set-cookie", c.header}})});
        std::vector<std::string> names;
        for (const auto& set : hops[0].cookies_set) names.push_back(set.name);
        EXPECT_EQ(names, c.names) << c.header;
    }
}

TEST(Reasons, AreTheTextElementsOnly) {
    EXPECT_EQ(browser::reasons({{"blockedReasons", {"A", 1, nullptr, "B"}}}), (std::vector<std::string>{"A", "B"}));
    // A single text in place of the list is not taken as a list of one.
    EXPECT_TRUE(browser::reasons({{"blockedReasons", "A"}}).empty());
    EXPECT_TRUE(browser::reasons(json::object()).empty());
    EXPECT_TRUE(browser::reasons(json::array()).empty());
}

}  // namespace
