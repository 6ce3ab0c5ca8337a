#pragma once
// The values that pass between the three stages of one step: `steps::prepare`
// makes a Plan, `steps::perform` carries it out with its Means and gives a
// Done, and `steps::apply` writes the Done into the run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/outcome.hpp"
#include "error/result.hpp"
#include "model/hop.hpp"
#include "model/request.hpp"
#include "steps/backchannel.hpp"
#include "workflows/workflow.hpp"

namespace steps {

using workflows::StepKind;

// The prepared form of one step.
struct Plan {
    // A back-channel request: token, refresh or userinfo.
    struct Send {
        model::HttpRequest request;  // secrets still as placeholders
        // The run's key-set address, for a token step whose jwks_uri is not blank; as stored.
        std::optional<std::string> jwks_uri;
        StepKind kind = StepKind::Tokens;
        friend bool operator==(const Send&, const Send&) = default;
    };
    // A front-channel step: the sign-in or the logout.
    struct Browse {
        model::HttpRequest request;
        std::string url;           // the request's url with its params as query
        std::string redirect_uri;  // whose request ends the browsing; may be empty
        StepKind kind = StepKind::SignIn;
        friend bool operator==(const Browse&, const Browse&) = default;
    };
    // The local signing step.
    struct Sign {
        friend bool operator==(const Sign&, const Sign&) = default;
    };

    std::variant<Send, Browse, Sign> value;

    // Whether the client secret must be read from the session for this plan:
    // a header or param of a request to send fills client_secret or basic_auth.
    bool needs_client_secret() const;
    // Whether the private key must be read: a request to send fills a
    // client_assertion, or the plan signs.
    bool needs_private_key() const;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// What performing uses besides the plan; the caller builds it for one step,
// and the secrets in its credentials live only as long as it does.
struct Means {
    std::optional<browser::CancelReceiver> cancel;  // for a Browse plan
    backchannel::Credentials credentials;
    std::optional<std::filesystem::path> browser;  // the executable, for a Browse plan
    std::int64_t started_at = 0;                   // ms since the epoch; hop times count from it
    bool keep_cookie_values = false;
};

// The provider's key set, fetched beside a token answer that holds an ID token.
struct KeySet {
    error::Result<nlohmann::json, std::string> document;  // any JSON value, or why there is none
    std::optional<model::Hop> hop;                        // absent when the request got no answer
};

// What performing produced.
struct Done {
    struct Sent {
        model::HttpRequest request;  // placeholders unfilled
        error::Result<backchannel::Sent, std::string> answer;
        std::optional<KeySet> keys;  // present only when the key set was fetched
        StepKind kind = StepKind::Tokens;
    };
    struct Browse {
        model::HttpRequest request;
        browser::Outcome outcome;
        StepKind kind = StepKind::SignIn;
        // The front-channel hops of the outcome's events, made by the recorder
        // when the step was performed; empty for an error outcome.
        std::vector<model::Hop> hops;
    };
    struct Signed {
        error::Result<std::string, std::string> outcome;  // the signed JWT
    };

    std::variant<Sent, Browse, Signed> value;
};

}  // namespace steps
