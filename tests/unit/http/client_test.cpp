/*
 * Sends real HTTP requests to a server on the loopback interface and checks both ends: the bytes
 * the server received and the response or error the client returned. Each test gives
 * `LoopbackServer` a handler that produces the raw answer, sends through a client from
 * `make_client`, and then reads the server's record of requests and connections. A result holds
 * either a response, possibly with a shortened body, or an error that carries the stage reached, a
 * time-out flag and a chain of causes. Any HTTP status counts as a response; errors are for
 * exchanges that could not be completed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/client.hpp"
#include "loopback_server.hpp"
#include "text/ascii.hpp"

namespace {

using testing_http::always;
using testing_http::answer;
using testing_http::body_of;
using testing_http::header_lines;
using testing_http::LoopbackServer;

// Throws instead of asserting, because gtest's fatal assertions work only in functions that return
// void. The exception fails the calling test with the client's own message.
http::Client make_client(http::Options options = {}) {
    auto made = http::Client::make(options);
    if (!made) throw std::runtime_error(made.error());
    return std::move(made).value();
}

// Names are compared without regard to case, but whole lines are returned as they were sent, so
// callers can check spelling, value, order and repetition at once. An empty vector means the
// header was not sent.
std::vector<std::string> lines_named(const std::string& request, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& line : header_lines(request)) {
        auto colon = line.find(':');
        if (text::ascii::equals_ignore_case(line.substr(0, colon), name)) found.push_back(line);
    }
    return found;
}

TEST(HttpClient, ReadsAJsonAnswer) {
    LoopbackServer server(
        always(answer("200 OK", {"Content-Type: application/json", "X-Trace:  a b "}, R"({"keys":[]})")));
    // The client is a temporary that is gone after this statement, so the response read below must
    // not depend on it.
    auto sent = make_client().send({"GET", server.url("/jwks?x=1"), {}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->body, R"({"keys":[]})");
    EXPECT_FALSE(sent->truncated);
    EXPECT_EQ(sent->content_type, "application/json");
    // Guards the indexing below. The second header shows the trimming: the spaces around `a b` are
    // dropped and the one inside stays.
    ASSERT_GE(sent->headers.size(), 2u);
    EXPECT_EQ(sent->headers[0], (http::Header{"Content-Type", "application/json"}));
    EXPECT_EQ(sent->headers[1], (http::Header{"X-Trace", "a b"}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /jwks?x=1 HTTP/1.1\r\n")) << requests[0];
    EXPECT_EQ(lines_named(requests[0], "user-agent"), std::vector<std::string>{"User-Agent: quorvelle/0.1.0"});
    // `std::nullopt` means no body at all, so nothing that describes one may be sent. An empty
    // `string_view` is a different case and does send a length.
    EXPECT_TRUE(lines_named(requests[0], "content-length").empty());
    EXPECT_TRUE(lines_named(requests[0], "content-type").empty());
}

TEST(HttpClient, SendsTheCallersBodyAsItIs) {
    LoopbackServer server(always(answer("200 OK", {}, "")));
    auto client = make_client();
    // The body is passed as a view, so this string has to outlive the call. It counts 38 bytes: 29
    // up to the ampersand, 3 for `&x=` and 6 for the two percent escapes, which must be neither
    // decoded nor encoded again.
    std::string form = "grant_type=client_credentials&x=%C3%A4";
    auto with_body = client.send({"POST",
                                  server.url("/token"),
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  std::string_view(form)});
    ASSERT_TRUE(with_body) << with_body.error().text();
    // A default `string_view` has a null data pointer and length 0. It still counts as a body, so
    // the presence of the optional decides, not the pointer or the length.
    auto empty = client.send({"POST", server.url("/token"), {}, std::string_view()});
    ASSERT_TRUE(empty) << empty.error().text();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("POST /token HTTP/1.1\r\n"));
    EXPECT_EQ(body_of(requests[0]), form);
    EXPECT_EQ(lines_named(requests[0], "content-length"), std::vector<std::string>{"Content-Length: 38"});
    EXPECT_TRUE(lines_named(requests[0], "expect").empty());
    // An empty body is still a body; curl adds no form type of its own.
    EXPECT_EQ(lines_named(requests[1], "content-length"), std::vector<std::string>{"Content-Length: 0"});
    EXPECT_TRUE(lines_named(requests[1], "content-type").empty());
}

TEST(HttpClient, AddsAcceptOnlyWhenTheRequestHasNone) {
    struct Case {
        std::vector<http::Header> headers;
        std::vector<std::string> accept_lines;
    };
    // A caller's Accept header in any spelling suppresses the default, and it goes out in the
    // caller's own spelling. Two of them stay two lines instead of being merged.
    const Case cases[] = {
        {{}, {"Accept: application/json"}},
        {{{"X-Other", "1"}}, {"Accept: application/json"}},
        {{{"ACCEPT", "text/html"}}, {"ACCEPT: text/html"}},
        {{{"accept", "*/*"}, {"Accept", "text/plain"}}, {"accept: */*", "Accept: text/plain"}},
    };
    LoopbackServer server(always(answer("204 No Content", {}, "")));
    auto client = make_client();
    for (const auto& c : cases) {
        auto sent = client.send({"GET", server.url(), c.headers, std::nullopt});
        ASSERT_TRUE(sent) << sent.error().text();
        // The server is shared by all the cases and keeps their requests, so the latest one
        // belongs to this case.
        EXPECT_EQ(lines_named(server.requests().back(), "accept"), c.accept_lines);
    }
}

TEST(HttpClient, KeepsRepeatedHeadersInOrder) {
    // Both directions include a repeated name with another header in between, so grouping or
    // merging by name would show. Both also include an empty value. For the request that is a
    // special case in libcurl, which takes a custom header written as `Name:` with nothing after
    // it as an order to leave that header out.
    LoopbackServer server(always(answer("200 OK", {"Set-Cookie: a=1", "X-Y: z", "Set-Cookie: b=2", "X-Empty:"}, "")));
    auto sent = make_client().send(
        {"GET", server.url(), {{"X-A", "1"}, {"X-B", "2"}, {"X-A", "3"}, {"X-Empty", ""}}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();

    std::vector<std::string> sent_lines;
    for (const auto& line : header_lines(server.requests().at(0))) {
        // Keeps the test's own headers and drops those that the client adds to every request.
        if (line.starts_with("X-")) sent_lines.push_back(line);
    }
    EXPECT_EQ(sent_lines, (std::vector<std::string>{"X-A: 1", "X-B: 2", "X-A: 3", "X-Empty:"}));

    std::vector<http::Header> received(sent->headers.begin(), sent->headers.begin() + 4);
    EXPECT_EQ(received,
              (std::vector<http::Header>{{"Set-Cookie", "a=1"}, {"X-Y", "z"}, {"Set-Cookie", "b=2"}, {"X-Empty", ""}}));
}

TEST(HttpClient, LeavesInterimAnswersOut) {
    // libcurl passes on the header lines of interim answers as well as those of the final one. The
    // client has to discard what it collected when the next status line begins, or `Link` would
    // end up among the headers of the 200.
    LoopbackServer server(always("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + answer("200 OK", {}, "ok")));
    auto sent = make_client().send({"GET", server.url(), {}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->body, "ok");
    for (const auto& header : sent->headers) EXPECT_NE(header.name, "Link");
}

TEST(HttpClient, DoesNotFollowRedirects) {
    LoopbackServer server(always(answer("302 Found", {"Location: /elsewhere"}, "")));
    auto sent = make_client().send({"GET", server.url("/start"), {}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(sent->status, 302);
    // The lookup ignores case, as the server wrote `Location`, and gives a null pointer when there
    // is no such header. The single recorded request below proves that the target was not fetched.
    const http::Header* location = http::find_header(sent->headers, "location");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->value, "/elsewhere");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, RequestsOfOneClientReuseItsOpenConnection) {
    LoopbackServer server(always(testing_http::kept_open_answer("200 OK", "{}")),
                          LoopbackServer::Connections::KeepOpen);
    {
        auto client = make_client();
        auto copy = client;
        std::string form = "grant_type=client_credentials";
        for (const http::Client* sender : {&client, &client, &copy}) {
            auto sent = sender->send({"POST", server.url("/token"), {}, std::string_view(form)});
            ASSERT_TRUE(sent) << sent.error().text();
            EXPECT_EQ(sent->status, 200);
            EXPECT_EQ(sent->body, "{}");
        }
        auto get = client.send({"GET", server.url("/jwks"), {}, std::nullopt});
        ASSERT_TRUE(get) << get.error().text();
        // Three POSTs, one of them from the copy, and one GET make four requests over a single
        // connection. Neither the change of method nor the change of path may open another.
        EXPECT_EQ(server.requests().size(), 4u);
        EXPECT_EQ(server.connections(), 1);
    }
    // The connection closed with its client; another client has one of its own.
    auto sent = make_client().send({"GET", server.url("/jwks"), {}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, OneClientSendsFromSeveralThreads) {
    LoopbackServer server(always(answer("200 OK", {}, "ok")));
    auto client = make_client();
    std::vector<std::thread> threads;
    // The threads only count their successes, and the one assertion runs after all have joined.
    // Four threads with five requests each make 20; any failed or mixed-up answer lowers the
    // count.
    std::atomic<int> answered{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto sent = client.send({"GET", server.url("/"), {}, std::nullopt});
                if (sent && sent->status == 200 && sent->body == "ok") ++answered;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered, 20);
}

TEST(HttpClient, RefusesUnsafeRequestsBeforeSending) {
    struct Case {
        std::string method;
        http::Header header;
        std::string reason;
    };
    // The text with a NUL is built with its length, 9 bytes, because a plain literal would end at
    // the NUL. It also holds a carriage return further on, yet the reason names the NUL, the first
    // forbidden byte. Bad names and methods are quoted with their line breaks escaped, so the
    // message itself stays on one line.
    const Case cases[] = {
        {"GET", {"X-A", "secret\r\nX-Evil: 1"}, "the value of the header \"X-A\" holds a line break"},
        {"GET", {"X-A", "secret\nx"}, "the value of the header \"X-A\" holds a line break, which HTTP does not allow"},
        {"GET",
         {"X-A", std::string("secret\0x\r", 9)},
         "the value of the header \"X-A\" holds a NUL byte, which HTTP does not allow"},
        {"GET",
         {"X-A", "secret\x7F"},
         "the value of the header \"X-A\" holds the control character U+007F, which HTTP does not allow"},
        {"GET",
         {"X-A", "secret\x1b[0m"},
         "the value of the header \"X-A\" holds the control character U+001B, which HTTP does not allow"},
        {"GET", {"X Bad", "v"}, "\"X Bad\" is not a valid HTTP header name"},
        {"GET", {"X:Y", "v"}, "is not a valid HTTP header name"},
        {"GET", {"X\r\nEvil", "v"}, "\"X\\r\\nEvil\" is not a valid HTTP header name"},
        {"GET", {"", "v"}, "\"\" is not a valid HTTP header name"},
        {"GE T", {"X-A", "v"}, "\"GE T\" is not a valid HTTP method"},
        {"GET /x HTTP/1.1\r\n", {"X-A", "v"}, "is not a valid HTTP method"},
        {"", {"X-A", "v"}, "\"\" is not a valid HTTP method"},
    };
    LoopbackServer server(always(answer("200 OK", {}, "")));
    auto client = make_client();
    for (const auto& c : cases) {
        // A valid header comes before the bad one, so one bad header must refuse the whole
        // request, not just be left out.
        auto sent = client.send({c.method, server.url("/bad"), {{"X-Fine", "1"}, c.header}, std::nullopt});
        ASSERT_FALSE(sent) << c.reason;
        EXPECT_EQ(sent.error().stage, http::Stage::Preparing);
        EXPECT_FALSE(sent.error().timed_out);
        auto text = sent.error().text();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // Header values can be credentials, so the message names the header and the kind of byte
        // but does not quote the value. The values with forbidden bytes contain the word `secret`
        // to make a leak visible.
        EXPECT_EQ(text.find("secret"), std::string::npos) << "a header value leaked into: " << text;
    }
    // The server saw only the request that was fit to send.
    ASSERT_TRUE(client.send({"GET", server.url("/good"), {}, std::nullopt}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /good ")) << requests[0];
}

TEST(HttpClient, TellsATimeOutFromARefusedConnection) {
    // An empty optional makes the server take the request and send nothing. The connection
    // therefore succeeds, and the 300 ms run out while the client waits for the answer.
    LoopbackServer silent([](const std::string&) { return std::optional<std::string>(); });
    auto quick = make_client({.timeout = std::chrono::milliseconds(300)});
    auto waited = quick.send({"GET", silent.url("/slow"), {}, std::nullopt});
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().timed_out) << waited.error().text();
    EXPECT_EQ(waited.error().stage, http::Stage::AwaitingAnswer);

    auto port = testing_http::closed_port();
    auto refused = quick.send({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().timed_out) << refused.error().text();
    EXPECT_TRUE(refused.error().connecting());
    // Causes run from the outermost to the innermost: the front says which request failed and the
    // back gives the system's reason. 111 is Linux's number for a refused connection.
    ASSERT_GE(refused.error().causes.messages().size(), 3u);
    EXPECT_EQ(refused.error().causes.messages().front(),
              "error sending request to http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(refused.error().causes.messages().back(), "Connection refused (os error 111)");
}

TEST(HttpClient, CutsALongBodyAtTheLimit) {
    std::string big(3 * 1024 * 1024, '\0');
    // The letters repeat every 26 bytes. A lost or doubled block whose size is a power of two is
    // not a multiple of 26, so it would shift the letters after it and fail the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    LoopbackServer server(always(answer("200 OK", {"Content-Type: text/plain"}, big)));
    auto sent = make_client().send({"GET", server.url(), {}, std::nullopt});
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(sent->status, 200);
    // Reaching the limit is not an error: the status stays 200 and the flag tells the caller that
    // the body is incomplete. With default options the limit is 1 MiB, so the first third of these
    // 3 MiB is kept.
    EXPECT_TRUE(sent->truncated);
    ASSERT_EQ(sent->body.size(), 1024u * 1024u);
    // Compared inside `EXPECT_TRUE` so that a failure does not print two texts of a mebibyte each.
    EXPECT_TRUE(sent->body == big.substr(0, 1024 * 1024));
}

TEST(HttpClient, KeepsABodyThatFitsTheLimit) {
    struct Case {
        std::string body;
        std::string kept;
        bool truncated;
    };
    // With a limit of 4, `abcd` fits exactly and is not marked. Only a fifth byte, as in `abcde`,
    // sets the flag, so the client has to notice data beyond the limit and not merely that the
    // limit was reached.
    const Case cases[] = {{"", "", false}, {"abc", "abc", false}, {"abcd", "abcd", false}, {"abcde", "abcd", true}};
    for (const auto& c : cases) {
        LoopbackServer server(always(answer("200 OK", {}, c.body)));
        auto sent = make_client({.body_limit = 4}).send({"GET", server.url(), {}, std::nullopt});
        ASSERT_TRUE(sent) << sent.error().text();
        EXPECT_EQ(sent->body, c.kept);
        EXPECT_EQ(sent->truncated, c.truncated) << c.body;
    }
}

TEST(HttpClient, ReportsABodyThatBreaksOff) {
    // The header promises 100 bytes and only 10 follow. Unlike a body cut at the client's own
    // limit, this one is reported as an error, and the part that arrived is not returned as a
    // response.
    LoopbackServer server(always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."));
    auto sent = make_client().send({"GET", server.url("/cut"), {}, std::nullopt});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().stage, http::Stage::ReadingBody);
    EXPECT_FALSE(sent.error().timed_out);
    EXPECT_EQ(sent.error().causes.messages().front(), "error reading the body from " + server.url("/cut"));
}

// The request went out and an answer began, but its header could not be
// taken: the text says so and does not claim the request was never sent.
TEST(HttpClient, AnAnswerWhoseHeaderIsTooLargeIsReportedAsSuch) {
    // Each of these eight lines is about 51,200 bytes, below the 102,400 allowed for one line, so
    // only their sum of over 400,000 bytes is too much. The other case breaks the limit for a
    // single line, with a value of 307,200 bytes.
    std::string many;
    for (int i = 0; i < 8; ++i) many += "X-Big-" + std::to_string(i) + ": " + std::string(50 * 1024, 'b') + "\r\n";
    struct Case {
        std::string head;
        std::string reason;
    };
    const Case cases[] = {
        {"X-Huge: " + std::string(300 * 1024, 'h') + "\r\n",
         "a header line is longer than the 102400 bytes that libcurl takes, or memory ran out"},
        {many, "Too large response headers: "},
    };
    for (const auto& c : cases) {
        LoopbackServer server(always("HTTP/1.1 200 OK\r\n" + c.head + "Content-Length: 2\r\n\r\n{}"));
        // The query is part of the request but must be missing from the error, which is expected
        // to name the address only up to `/huge`. Query strings can carry secrets, and error texts
        // tend to be shown or logged.
        auto sent = make_client().send({"GET", server.url("/huge?secret=1"), {}, std::nullopt});
        ASSERT_FALSE(sent);
        // The server did receive the request, which is why the stage must be `AwaitingAnswer` and
        // not `Preparing`.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(sent.error().stage, http::Stage::AwaitingAnswer);
        EXPECT_FALSE(sent.error().timed_out);
        EXPECT_TRUE(sent.error().text().starts_with("error reading the answer's header from " + server.url("/huge") +
                                                    ": " + c.reason))
            << sent.error().text();
    }
}

}  // namespace
