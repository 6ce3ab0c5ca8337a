#pragma once

// A small HTTP server on 127.0.0.1 for browser tests: each connection on a
// thread of its own (a browser opens several, some of them idle), each
// request answered from a fixed table of pages by path, every request kept.
// Also serves as a plain listener that only counts what reaches its port.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class PageServer {
public:
    // Path (without query) to HTML body; any other path is a 404.
    explicit PageServer(std::map<std::string, std::string> pages = {});
    ~PageServer();

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;

    // Connections accepted so far, whether or not they sent anything.
    std::size_t connections() const { return connections_.load(); }
    // The request lines received so far ("GET /x HTTP/1.1").
    std::vector<std::string> request_lines() const;
    bool saw_path(const std::string& path) const;

private:
    void accept_loop();
    void serve(int socket);

    std::map<std::string, std::string> pages_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testing_support
