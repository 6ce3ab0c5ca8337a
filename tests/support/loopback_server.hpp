#pragma once
// The one small HTTP server of the tests, on 127.0.0.1. It reads each request
// (head and Content-Length body), keeps it, and writes the answer the test
// chose, or stays silent until the client hangs up. It closes a connection
// after one answer, unless it is made to keep connections open: then it reads
// the next request from the same connection until the client closes it.
//
// A client's tests have it take connections one at a time on one thread, so
// that what they count is in order; a browser opens several connections at
// once, some of them idle, so the browser tests give each connection a thread
// of its own (`for_browser`, which answers from a table of HTML pages by path;
// with no pages it is a watched port that only counts what reaches it).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/ascii.hpp"

namespace testing_http {

// A listening socket on a free port of 127.0.0.1: the descriptor and the port.
// Throws when none can be had.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
};
inline Listener listen_on_loopback(int backlog) {
    Listener listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener.fd, backlog) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener.fd >= 0) ::close(listener.fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

// The path of a raw request's request line, without its query.
inline std::string path_of(std::string_view request) {
    const auto start = request.find(' ');
    if (start == std::string_view::npos) return {};
    return std::string(request.substr(start + 1, request.find_first_of("? \r\n", start + 1) - start - 1));
}

class LoopbackServer {
public:
    // The raw bytes to answer with; nothing to stay silent.
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;

    enum class Connections { CloseAfterAnswer, KeepOpen };
    enum class Threads { One, PerConnection };

    explicit LoopbackServer(Answer answer, Connections connections = Connections::CloseAfterAnswer,
                            Threads threads = Threads::One)
        : answer_(std::move(answer)),
          keep_open_(connections == Connections::KeepOpen),
          thread_per_connection_(threads == Threads::PerConnection) {
        const auto listener = listen_on_loopback(16);
        listener_ = listener.fd;
        port_ = listener.port;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The browser tests' server: HTML pages by path (see `pages`), each
    // connection on a thread of its own.
    static LoopbackServer for_browser(std::map<std::string, std::string> pages = {});

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The raw requests received so far, each whole.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // The request lines received so far ("GET /x HTTP/1.1").
    std::vector<std::string> request_lines() const {
        std::vector<std::string> lines;
        for (const auto& request : requests()) lines.push_back(request.substr(0, request.find("\r\n")));
        return lines;
    }

    bool saw_path(const std::string& path) const {
        for (const auto& request : requests())
            if (path_of(request) == path) return true;
        return false;
    }

    // The connections accepted so far, whether or not they sent anything.
    int connections() const { return connections_; }

private:
    // Waits for the socket to become readable, giving up when the server stops.
    bool readable(int socket) const {
        pollfd entry{socket, POLLIN, 0};
        while (!stop_) {
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    static std::size_t content_length(const std::string& head) {
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (text::ascii::starts_with_ignore_case(line, "content-length:")) return std::stoul(line.substr(15));
        }
        return 0;
    }

    std::optional<std::string> read_request(int socket) const {
        std::string data;
        char buffer[65536];
        std::size_t wanted = std::string::npos;
        while (data.size() < wanted && readable(socket)) {
            ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(got));
            auto end = data.find("\r\n\r\n");
            if (wanted == std::string::npos && end != std::string::npos) {
                wanted = end + 4 + content_length(data.substr(0, end + 2));
            }
        }
        if (data.size() < wanted) return std::nullopt;
        return data;
    }

    // Answers one request; false when the connection is done with.
    bool serve_request(int socket) {
        auto request = read_request(socket);
        if (!request) return false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        auto answer = answer_(*request);
        if (!answer) {
            char byte;
            while (readable(socket) && ::recv(socket, &byte, 1, 0) > 0) {}
            return false;
        }
        for (std::size_t sent = 0; sent < answer->size();) {
            ssize_t put = ::send(socket, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return false;
            sent += static_cast<std::size_t>(put);
        }
        return keep_open_;
    }

    void serve_connection(int socket) {
        while (serve_request(socket)) {}
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }

    void accept_loop() {
        while (readable(listener_)) {
            int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            ++connections_;
            if (thread_per_connection_)
                workers_.emplace_back([this, socket] { serve_connection(socket); });
            else
                serve_connection(socket);
        }
    }

    Answer answer_;
    bool keep_open_ = false;
    bool thread_per_connection_ = false;
    std::atomic<int> connections_{0};
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;  // touched by the acceptor only, until it has ended
    std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on.
inline std::uint16_t closed_port() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

// "HTTP/1.1 {status}" with the given header lines, a Content-Length and the body.
inline std::string answer(const std::string& status, const std::vector<std::string>& headers, const std::string& body) {
    std::string out = "HTTP/1.1 " + status + "\r\n";
    for (const auto& header : headers) out += header + "\r\n";
    return out + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The same for a server that keeps the connection open.
inline std::string kept_open_answer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every request answered with the same bytes.
inline LoopbackServer::Answer always(std::string raw) {
    return [raw = std::move(raw)](const std::string&) { return std::optional<std::string>(raw); };
}

// Path (without query) to HTML body, not to be cached; any other path is a 404.
inline LoopbackServer::Answer pages(std::map<std::string, std::string> table) {
    return [table = std::move(table)](const std::string& request) -> std::optional<std::string> {
        const auto page = table.find(path_of(request));
        const std::vector<std::string> headers = {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store"};
        if (page == table.end()) return answer("404 Not Found", headers, "not found");
        return answer("200 OK", headers, page->second);
    };
}

inline LoopbackServer LoopbackServer::for_browser(std::map<std::string, std::string> table) {
    return LoopbackServer(pages(std::move(table)), Connections::CloseAfterAnswer, Threads::PerConnection);
}

// The header lines of a raw request, without the request line.
inline std::vector<std::string> header_lines(const std::string& request) {
    std::vector<std::string> lines;
    std::size_t at = request.find("\r\n") + 2;
    for (std::size_t end = request.find("\r\n", at); end != std::string::npos && end != at;
         at = end + 2, end = request.find("\r\n", at)) {
        lines.push_back(request.substr(at, end - at));
    }
    return lines;
}

inline std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

}  // namespace testing_http
