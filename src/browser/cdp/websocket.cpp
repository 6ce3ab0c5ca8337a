// The only translation unit that includes Beast: its headers are slow to
// compile.
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>

#include "browser/cdp/transport.hpp"
#include "error/os_error.hpp"

namespace browser::cdp {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// A system error with its number, as elsewhere in the program; the
// WebSocket layer's own errors by their description.
error::Chain reason(const boost::system::error_code& failure) {
    if (failure.category() == boost::system::system_category())
        return error::Chain(error::os_error_text(failure.value()));
    return error::Chain(failure.message());
}

class WebSocket final : public Transport {
public:
    explicit WebSocket(asio::strand<asio::any_io_executor> strand) : executor_(strand), stream_(strand) {}

    beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }
    websocket::stream<beast::tcp_stream>& stream() { return stream_; }

    asio::any_io_executor executor() const override { return executor_; }

    asio::awaitable<std::optional<Message>> read() override {
        buffer_.clear();
        auto [failed, size] = co_await stream_.async_read(buffer_, tuple_awaitable);
        if (failed) co_return std::nullopt;
        co_return Message{stream_.got_text(), beast::buffers_to_string(buffer_.data())};
    }

    asio::awaitable<bool> write(std::string text) override {
        stream_.text(true);
        auto [failed, size] = co_await stream_.async_write(asio::buffer(text), tuple_awaitable);
        co_return !failed;
    }

private:
    asio::any_io_executor executor_;
    websocket::stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
};

}  // namespace

asio::awaitable<error::Result<std::shared_ptr<Transport>, error::Chain>> open_websocket(std::string url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) co_return error::fail(error::Chain("invalid URL: " + parsed.error().message()));
    if (parsed->scheme() != "ws") co_return error::fail(error::Chain("URL scheme not supported"));
    const std::string host = parsed->host_address();
    if (host.empty()) co_return error::fail(error::Chain("the URL names no host"));
    const std::string port = parsed->has_port() ? std::string(parsed->port()) : "80";
    auto encoded_target = parsed->encoded_target();
    std::string target(encoded_target.data(), encoded_target.size());
    if (target.empty()) target = "/";

    const auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    tcp::resolver resolver(strand);
    auto [unresolved, endpoints] = co_await resolver.async_resolve(host, port, tuple_awaitable);
    if (unresolved) co_return error::fail(reason(unresolved));

    auto socket = std::make_shared<WebSocket>(strand);
    auto [unconnected, endpoint] = co_await socket->tcp().async_connect(endpoints, tuple_awaitable);
    if (unconnected) co_return error::fail(reason(unconnected));
    // Every DevTools call is one small message waiting for its answer:
    // without this, Nagle's algorithm and delayed acknowledgements hold
    // many of them back for tens of milliseconds.
    boost::system::error_code ignored;
    socket->tcp().socket().set_option(tcp::no_delay(true), ignored);

    // The WebSocket layer keeps its own time limits from here: a bounded
    // handshake, and no idle limit once connected.
    socket->tcp().expires_never();
    socket->stream().set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    // No Origin header: the browser refuses a foreign one.
    const auto host_and_port = parsed->encoded_host_and_port();
    const std::string host_header(host_and_port.data(), host_and_port.size());
    auto [refused] = co_await socket->stream().async_handshake(host_header, target, tuple_awaitable);
    if (refused) co_return error::fail(reason(refused));
    co_return std::shared_ptr<Transport>(std::move(socket));
}

}  // namespace browser::cdp
