#pragma once
// The HTTP/1.1 client of the back channel, over libcurl. One call sends one
// request and blocks until its answer has been read, so callers run it on a
// worker thread. Redirects are never followed, TLS certificates and host
// names are always verified, every request carries the same user agent and
// an "Accept" header unless it has its own, and one time limit covers the
// whole exchange. The requests of one client (and of its copies) share
// their connections, name look-ups and TLS sessions: a connection that the
// server keeps open serves the client's next request to the same origin.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/chain.hpp"
#include "error/result.hpp"
#include "http/headers.hpp"

namespace http {

inline constexpr std::string_view user_agent = "quorvelle/0.1.0";
inline constexpr std::string_view default_accept = "application/json";

struct Options {
    // From the start of connecting until the body has been read.
    std::chrono::milliseconds timeout{30'000};
    // Bytes of the body kept; reading stops once they are in.
    std::size_t body_limit = 1024 * 1024;
};

struct Request {
    std::string method;           // a token, sent as given: "GET", "POST", ...
    std::string url;              // absolute http or https URL
    std::vector<Header> headers;  // sent in this order, repeats kept
    // The body, owned by the caller, who may wipe it once the call returns;
    // it is not copied. Absent: no body. Present and empty: "Content-Length: 0".
    std::optional<std::string_view> body;
};

struct Response {
    std::uint16_t status = 0;
    // The final answer's header fields in the order received, names as the
    // server wrote them; interim (1xx) answers and trailers are left out.
    std::vector<Header> headers;
    std::string body;              // at most `Options::body_limit` bytes, as received
    bool truncated = false;        // the server sent more than the limit
    std::uint64_t elapsed_ms = 0;  // from the start of the call to the end of the body
    std::string content_type;      // the first "Content-Type" value; empty when absent
};

// Where an exchange broke off.
enum class Stage {
    Preparing,       // refused before anything was sent
    Connecting,      // no connection: name lookup, TCP connect or TLS handshake failed
    AwaitingAnswer,  // connected and sending, but no complete answer head arrived
    ReadingBody,     // the head arrived; the body broke off
};

struct Failure {
    Stage stage = Stage::Preparing;
    bool timed_out = false;  // the time limit ran out (or the system's connect time-out)
    // Outermost first: what was being done, then libcurl's description, then
    // the system error ("Connection refused (os error 111)") when there is one.
    error::Chain causes;

    bool connecting() const { return stage == Stage::Connecting; }
    // The causes joined by ": ".
    std::string text() const { return causes.text(); }
};

// What the requests of one client share; defined with the client.
struct SharedState;

class Client {
public:
    // A client, or libcurl's description of why none can be made.
    static error::Result<Client, std::string> make(Options options = {});

    const Options& options() const { return options_; }

    // Any status code is an answer. Safe to call from several threads at once.
    error::Result<Response, Failure> send(const Request& request) const;

private:
    Client(Options options, std::shared_ptr<SharedState> shared) : options_(options), shared_(std::move(shared)) {}
    Options options_;
    std::shared_ptr<SharedState> shared_;
};

}  // namespace http
