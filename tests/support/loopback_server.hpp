#pragma once
// A small HTTP server on 127.0.0.1 for client tests: one thread that takes
// connections one at a time, reads each request (head and Content-Length
// body), keeps it, and writes the answer the test chose, or stays silent
// until the client hangs up. It closes each connection after one answer,
// unless it is made to keep connections open: then it reads the next
// request from the same connection until the client closes it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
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

class LoopbackServer {
public:
    // The raw bytes to answer with; nothing to stay silent.
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;

    enum class Connections { CloseAfterAnswer, KeepOpen };

    explicit LoopbackServer(Answer answer, Connections connections = Connections::CloseAfterAnswer)
        : answer_(std::move(answer)), keep_open_(connections == Connections::KeepOpen) {
        const auto listener = listen_on_loopback(8);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // The connections accepted so far.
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

    void serve() {
        while (readable(listener_)) {
            int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            ++connections_;
            while (serve_request(socket)) {}
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
    }

    Answer answer_;
    bool keep_open_ = false;
    std::atomic<int> connections_{0};
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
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
