/*
 * Answers browser requests on a loopback port from a fixed table of HTML bodies, one request per
 * connection. The constructor opens the listener and starts the acceptor thread, which hands each
 * connection to a worker of its own. A worker reads a request head, records its first line under
 * the mutex, then sends the matching page or a 404 and closes. Test threads read the recorded
 * lines under the same mutex. On destruction the stop flag ends the polling loops, so that the
 * threads can be joined.
 */
#include "page_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "loopback_server.hpp"

namespace testing_support {

namespace {

// Waits for `socket` to become readable; false once `stop` is set.
bool readable(int socket, const std::atomic<bool>& stop) {
    pollfd entry{socket, POLLIN, 0};
    // The 20 ms timeout bounds how long a set flag goes unnoticed, so an idle connection cannot
    // hold up the destructor. A hang-up or error also counts as readable; the recv or accept4 that
    // follows reports it.
    while (!stop) {
        if (::poll(&entry, 1, 20) > 0) return true;
    }
    return false;
}

void send_all(int socket, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL makes a vanished
        // peer an error return instead of a SIGPIPE that would end the test process.
        ssize_t put = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

}  // namespace

PageServer::PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    const auto listener = testing_http::listen_on_loopback(16);
    listener_ = listener.fd;
    port_ = listener.port;
    acceptor_ = std::thread([this] { accept_loop(); });
}

PageServer::~PageServer() {
    stop_ = true;
    // The acceptor goes first because it alone appends to workers_; once it has ended, the vector
    // can be walked without a lock.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
}

std::string PageServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PageServer::request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool PageServer::saw_path(const std::string& path) const {
    for (const auto& line : request_lines()) {
        auto start = line.find(' ');
        if (start == std::string::npos) continue;
        auto end = line.find_first_of("? ", start + 1);
        // For "GET /x?y=1 HTTP/1.1" start is 3 and end is 6, so two characters from position 4 are
        // compared: "/x".
        if (line.substr(start + 1, end - start - 1) == path) return true;
    }
    return false;
}

void PageServer::accept_loop() {
    while (readable(listener_, stop_)) {
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        ++connections_;
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void PageServer::serve(int socket) {
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos && readable(socket, stop_)) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    if (auto end = data.find("\r\n"); end != std::string::npos) {
        const std::string line = data.substr(0, end);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer goes out, so a client that has its response can already
            // find its line here.
            lines_.push_back(line);
        }
        auto start = line.find(' ');
        auto path_end = line.find_first_of("? ", start + 1);
        auto page = pages_.find(line.substr(start + 1, path_end - start - 1));
        const bool found = page != pages_.end();
        const std::string body = found ? page->second : "not found";
        send_all(socket, std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                             "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace testing_support
