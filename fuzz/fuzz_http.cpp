// HTTP header handling both ways. Request headers a user enters are either
// sent or refused with a readable reason before anything goes out; any
// bytes a server answers with (the last of the 0x1E-separated texts), head
// and body, give an answer recorded as a hop in valid UTF-8 or a readable
// failure, never a crash; the run file that holds the hop reads back. The
// server is a thread on 127.0.0.1 that answers each request with the input.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "http/client.hpp"
#include "http/headers.hpp"
#include "steps/backchannel.hpp"
#include "support.hpp"
#include "text/ascii.hpp"

namespace {

using fuzz::require;

// Answers every connection with the current answer, after reading the
// request's head and its Content-Length body.
class Server {
public:
    Server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        require(listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                ::listen(listener_, 16) == 0 &&
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/token";
        std::thread([this] { serve(); }).detach();
    }

    const std::string& url() const { return url_; }

    void answer_with(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        answer_ = bytes;
    }

private:
    // Bytes until `wanted` holds, the peer ends, or nothing comes for a second.
    static bool receive(int socket, std::string& data, std::size_t wanted) {
        char buffer[16384];
        pollfd entry{socket, POLLIN, 0};
        while (data.size() < wanted && ::poll(&entry, 1, 1000) > 0) {
            ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
            if (wanted == std::string::npos && data.find("\r\n\r\n") != std::string::npos) return true;
        }
        return data.size() >= wanted;
    }

    static std::size_t body_length(std::string head) {
        for (auto& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        auto at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17, 12));
    }

    void reply(int socket) {
        std::string request;
        if (!receive(socket, request, std::string::npos)) return;
        const auto end = request.find("\r\n\r\n") + 4;
        if (!receive(socket, request, end + body_length(request.substr(0, end)))) return;
        std::string answer;
        {
            std::lock_guard lock(mutex_);
            answer = answer_;
        }
        for (std::size_t sent = 0; sent < answer.size();) {
            ssize_t put = ::send(socket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return;
            sent += static_cast<std::size_t>(put);
        }
    }

    void serve() {
        for (;;) {
            int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            reply(socket);
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
    }

    int listener_ = -1;
    std::string url_;
    std::mutex mutex_;
    std::string answer_;
};

void header_rules(std::string_view name, std::string_view value) {
    const http::Header header{std::string(name), std::string(value)};
    auto fault = http::header_fault(header);
    require(fault.has_value() != (http::is_token(name) && http::is_field_value(value)));
    if (fault) fuzz::require_message(*fault);
    require(text::ascii::equals_ignore_case(name, value) == text::ascii::equals_ignore_case(value, name));
    const std::vector<http::Header> headers{{"Accept", "*/*"}, header};
    const auto* found = http::find_header(headers, name);
    require(found && text::ascii::equals_ignore_case(found->name, name));
}

void exchange(std::string_view name, std::string_view value, std::string_view answer) {
    static Server server;
    static const http::Client client = http::Client::make(http::Options{std::chrono::milliseconds(3000), 4096}).value();
    server.answer_with(answer);

    model::HttpRequest request{"POST",
                               server.url(),
                               {model::Param::make(std::string(name), std::string(value))},
                               {model::Param::make("grant_type", "client_credentials")}};
    auto credentials = steps::backchannel::Credentials::none(1'798'341'400);
    auto sent = steps::backchannel::send(client, request, "token", credentials, 1'798'341'400'000);
    if (!sent) {
        fuzz::require_message(sent.error());
        return;
    }
    const auto& hop = sent->hop;
    require(hop.status == sent->response.status);
    require(text::utf8::is_valid(sent->response.body) && text::utf8::is_valid(sent->response.content_type));
    for (const auto& [header, text] : hop.response_headers) require(text::utf8::is_valid(header + text));

    model::Run run;
    model::Step step;
    step.response = sent->response;
    step.hops.push_back(hop);
    run.steps.push_back(std::move(step));
    fuzz::require_run_file(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::text_of(data, size), 3);
    // Entered headers come from JSON arguments, so they are UTF-8.
    const auto name = text::utf8::clean(input[0]), value = text::utf8::clean(input[1]);
    header_rules(name, value);
    exchange(name, value, input[2]);
    return 0;
}
