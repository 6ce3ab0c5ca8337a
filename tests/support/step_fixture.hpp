#pragma once
// Pieces of the step pipeline's tests: answers as the sender gives them,
// and the plain values that the outcomes read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/check.hpp"
#include "model/hop.hpp"
#include "steps/backchannel.hpp"
#include "steps/pipeline.hpp"

namespace test_steps {

// A back-channel answer and its hop, as the sender records them.
inline steps::backchannel::Sent answer(std::uint16_t status, std::string body, std::uint32_t ms = 12,
                                       std::string kind = "token") {
    steps::backchannel::Sent sent;
    sent.response = {status, ms, "application/json", std::move(body)};
    sent.hop.lane = model::Channel::Back;
    sent.hop.kind = std::move(kind);
    sent.hop.method = "POST";
    sent.hop.url = "https://idp.test/token";
    sent.hop.status = status;
    sent.hop.ms = ms;
    return sent;
}

inline model::Hop keys_hop(std::uint16_t status) {
    model::Hop hop;
    hop.lane = model::Channel::Back;
    hop.kind = "keys";
    hop.method = "GET";
    hop.url = "https://idp.test/jwks";
    hop.status = status;
    return hop;
}

inline model::HttpRequest post_request() {
    model::HttpRequest request;
    request.method = "POST";
    request.url = "https://idp.test/token";
    request.params.push_back(model::Param::make("grant_type", "client_credentials"));
    return request;
}

// The receiver a browser step is performed with; the fake sessions ignore it.
inline browser::CancelReceiver cancel() { return async::make_oneshot<error::Unit>().second; }

// "name status detail" of each check, for comparing lists at a glance.
inline std::vector<std::string> checks_of(const std::vector<model::Check>& checks) {
    std::vector<std::string> out;
    for (const auto& check : checks) {
        std::string line = check.name + " " + std::string(json::name_of(check.status));
        if (!check.detail.empty()) line += " " + check.detail;
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace test_steps
