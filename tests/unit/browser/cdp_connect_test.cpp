// Opening the DevTools WebSocket: what the opening handshake sends, and the
// failures that come back with the context "connecting to the browser".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "browser/cdp/client.hpp"
#include "loopback_server.hpp"
#include "run_async.hpp"
#include "text/ascii.hpp"

namespace {

namespace asio = boost::asio;
using asio::awaitable;

// Returns the error text, or "<connected>" if connecting worked, so an unexpected success shows up
// as a readable mismatch. The lambda may hold url and text by reference because run returns only
// after the coroutine has ended.
std::string connect_error(const std::string& url) {
    std::string text = "<connected>";
    test_async::run([&]() -> awaitable<void> {
        auto client = co_await browser::cdp::Cdp::connect(url);
        if (!client) text = client.error().text();
    });
    return text;
}

TEST(CdpConnect, FailsWithTheContextOverTheReason) {
    const auto port = std::to_string(testing_http::closed_port());
    struct Case {
        std::string url;
        std::string error;
    };
    // All three URLs name the same closed port, but only ws gets as far as a refused connection.
    // The other two report their scheme, which is therefore checked before connecting.
    const Case cases[] = {
        {"ws://127.0.0.1:" + port + "/devtools/browser/x",
         "connecting to the browser: Connection refused (os error 111)"},
        {"http://127.0.0.1:" + port + "/devtools/browser/x", "connecting to the browser: URL scheme not supported"},
        {"wss://127.0.0.1:" + port + "/devtools/browser/x", "connecting to the browser: URL scheme not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(connect_error(c.url), c.error) << c.url;
    EXPECT_TRUE(connect_error("not a URL").starts_with("connecting to the browser: invalid URL: "));
}

TEST(CdpConnect, SendsAPlainHandshakeWithoutOrigin) {
    // Answering 403 ends the attempt right after the opening request, which the server has
    // recorded by then.
    testing_http::LoopbackServer server(
        [](const std::string&) { return testing_http::answer("403 Forbidden", {}, ""); });
    // Swaps the scheme and keeps the rest of the server's URL with its final slash, so the path is
    // appended without one.
    const std::string url = "ws://127.0.0.1:" + server.url().substr(std::string("http://127.0.0.1:").size());
    const auto error = connect_error(url + "devtools/browser/abc");
    // A refused handshake is a failure of its own, under the same context.
    EXPECT_TRUE(error.starts_with("connecting to the browser: ")) << error;
    EXPECT_NE(error, "connecting to the browser: ");

    const auto requests = server.requests();
    // Stops here unless there is exactly one request, since requests[0] is read below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /devtools/browser/abc HTTP/1.1\r\n")) << requests[0];
    bool has_host = false, has_upgrade = false;
    for (const auto& line : testing_http::header_lines(requests[0])) {
        const auto header = text::ascii::to_lower(line);
        EXPECT_FALSE(header.starts_with("origin:")) << line;
        has_host = has_host || header == text::ascii::to_lower("Host: " + url.substr(5, url.size() - 6));
        has_upgrade = has_upgrade || header == "upgrade: websocket";
    }
    EXPECT_TRUE(has_host) << requests[0];
    EXPECT_TRUE(has_upgrade) << requests[0];
}

}  // namespace
