#pragma once
// An in-memory stand-in for the browser's end of a DevTools connection: the
// test reads what the client wrote and sends it whatever messages it likes,
// including ones no browser would send.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "async/queue.hpp"
#include "browser/cdp/transport.hpp"

namespace test_cdp {

namespace asio = boost::asio;

class FakeTransport final : public browser::cdp::Transport {
public:
    // Each incoming item is one message: its kind ('t' text, 'b' binary)
    // followed by its data.
    FakeTransport(asio::any_io_executor executor, async::QueueReceiver<std::string> incoming,
                  async::QueueSender<std::string> outgoing, std::shared_ptr<std::atomic<bool>> writes_fail)
        : executor_(std::move(executor)),
          incoming_(std::move(incoming)),
          outgoing_(std::move(outgoing)),
          writes_fail_(std::move(writes_fail)) {}

    asio::any_io_executor executor() const override { return executor_; }

    asio::awaitable<std::optional<browser::cdp::Message>> read() override {
        auto item = co_await incoming_.receive(asio::use_awaitable);
        if (!item) co_return std::nullopt;
        co_return browser::cdp::Message{item->front() == 't', item->substr(1)};
    }

    asio::awaitable<bool> write(std::string text) override {
        if (*writes_fail_) co_return false;
        co_return outgoing_.send(std::move(text));
    }

private:
    asio::any_io_executor executor_;
    async::QueueReceiver<std::string> incoming_;
    async::QueueSender<std::string> outgoing_;
    std::shared_ptr<std::atomic<bool>> writes_fail_;
};

struct FakePeer {
    std::optional<async::QueueSender<std::string>> to_client;
    async::QueueReceiver<std::string> written;
    std::shared_ptr<std::atomic<bool>> writes_fail;

    void send_text(const std::string& text) const { to_client->send("t" + text); }
    void send(const nlohmann::json& message) const { send_text(message.dump()); }
    void send_binary(const std::string& data) const { to_client->send("b" + data); }
    // The browser's side of the connection ends.
    void hang_up() { to_client.reset(); }

    // The next command the client wrote, parsed; null once the client's
    // side is gone.
    asio::awaitable<nlohmann::json> next_command() {
        auto text = co_await written.receive(asio::use_awaitable);
        co_return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }
};

inline std::pair<std::shared_ptr<browser::cdp::Transport>, FakePeer> make_fake(asio::any_io_executor executor) {
    auto [to_client, incoming] = async::make_queue<std::string>();
    auto [outgoing, written] = async::make_queue<std::string>();
    auto writes_fail = std::make_shared<std::atomic<bool>>(false);
    auto transport =
        std::make_shared<FakeTransport>(std::move(executor), std::move(incoming), std::move(outgoing), writes_fail);
    return {std::move(transport), FakePeer{std::move(to_client), std::move(written), writes_fail}};
}

}  // namespace test_cdp
