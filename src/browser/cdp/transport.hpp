#pragma once
// The message stream under a DevTools client: a WebSocket to the browser in
// the program (cdp/websocket.cpp), an in-memory stand-in in tests.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser::cdp {

namespace asio = boost::asio;

struct Message {
    bool text = true;  // false: any other kind (binary)
    std::string data;
};

// One reader and one writer may be busy at once, both started from
// `executor()`, which is where the client runs its two tasks.
class Transport {
public:
    virtual ~Transport() = default;

    virtual asio::any_io_executor executor() const = 0;
    // The next message; nothing once the stream has ended or a read failed.
    virtual asio::awaitable<std::optional<Message>> read() = 0;
    // Sends one text message and flushes it; false when that failed.
    virtual asio::awaitable<bool> write(std::string text) = 0;
};

// A WebSocket over plain TCP to a "ws://" URL, its opening handshake done.
// The failure is the reason alone, without context.
asio::awaitable<error::Result<std::shared_ptr<Transport>, error::Chain>> open_websocket(std::string url);

}  // namespace browser::cdp
