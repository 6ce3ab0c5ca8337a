#pragma once
// The back channel: one request of a step sent straight to the provider
// (token, userinfo, key set, discovery document), its placeholders filled
// with the secrets they name only here, at send time, and the exchange
// recorded as a hop that shows each filled secret by its label.
//
// Sending blocks until the answer has been read: callers run it on a worker
// thread, holding no lock of the application state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "error/result.hpp"
#include "http/client.hpp"
#include "model/hop.hpp"
#include "model/request.hpp"
#include "model/run_config.hpp"
#include "url/form.hpp"

namespace steps::backchannel {

inline constexpr std::string_view form_content_type = "application/x-www-form-urlencoded";

// What one step may draw secrets from while it is performed: built by its
// caller for that step and released after it, wiping the secrets.
struct Credentials {
    model::RunConfig config;                            // a copy of the run's configuration
    std::optional<crypto::SecretString> client_secret;  // present only when the step needs it and one is held
    std::optional<crypto::SecretString> private_key;    // PEM text, likewise
    std::int64_t now = 0;                               // whole seconds since the epoch: the step's start

    // For discovery and key-set requests: an empty configuration, no secrets.
    static Credentials none(std::int64_t now) {
        Credentials credentials;
        credentials.now = now;
        return credentials;
    }
};

// Why a step that needs a secret cannot be performed without it.
inline constexpr std::string_view client_secret_missing =
    "the client secret is not entered: it is held in memory only, so enter it on the project's page, or the "
    "setup's for one of its own (again after each start), or choose a client authentication of \"none\"";
inline constexpr std::string_view private_key_missing =
    "the private key is not entered: it is held in memory only, so enter it on the project's page, or the "
    "setup's for one of its own (again after each start)";

// The client of one command that sends: no redirects followed, the fixed
// user agent, 30 seconds for the whole exchange, answers cut at 1 MiB. The
// error is libcurl's description of why none can be made.
error::Result<http::Client, std::string> http_client();

// The bytes of an answer's body that are kept; the rest is not read.
inline constexpr std::size_t body_limit = 1024 * 1024;

struct Sent {
    model::HttpResponse response;
    model::Hop hop;
    bool cut = false;  // the body was longer than body_limit: only its first bytes are kept
};

// Sends the request and records the exchange under `kind` ("token",
// "userinfo", "keys", "discovery") at `at` (ms). Any status code is an
// answer; every failure is a sentence for the user, and then nothing is
// recorded.
error::Result<Sent, std::string> send(const http::Client& client, const model::HttpRequest& request,
                                      std::string_view kind, const Credentials& credentials, std::int64_t at);

// What a header or parameter carries when sent: its own value, or the secret
// its fill names (the client secret, Basic credentials, a client assertion
// signed now). Fails when the credentials lack the secret or signing fails.
error::Result<crypto::SecretString, std::string> value_of(const model::Param& param, const Credentials& credentials);

// The pairs form-encoded, "=" within and "&" between them.
std::string form_body(std::span<const url::form::PairView> pairs);

// The form body as recorded: a filled parameter shows its label ("‹client
// secret›"), form-encoded like any value; every other one its own value,
// secrets without a fill included (masking for disk handles those).
std::string shown_body(const std::vector<model::Param>& params);

// The failure with its causes, "no answer within 30 seconds ({})" for a
// time-out and "could not connect ({})" for a failed connection.
std::string describe_send_error(const http::Failure& failure);

}  // namespace steps::backchannel
