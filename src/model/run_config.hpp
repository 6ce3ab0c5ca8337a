#pragma once
// What a run fixes when it starts: its own copy of the endpoints and of the
// resolved client settings (one flat JSON object), the values generated for
// it, and its options.

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"
#include "model/param.hpp"

namespace model {

// The client settings of a project resolved against a setup's overrides.
// Its keys only ever stand inside a RunConfig, never as an object of their own.
// Not a ClientShape: a run holds `pkce` among its options, and its parameter
// lists are the resolved ones.
struct ClientConfig {
    std::string client_id;
    std::string redirect_uri;
    std::string post_logout_redirect_uri;
    std::string scope;
    ClientAuth client_auth = ClientAuth::None;
    std::vector<Param> extra_authorize;
    std::vector<Param> extra_token;
    std::string assertion_header;  // JOSE header of the JWT bearer assertion, as JSON text
    std::string assertion_claims;  // its claims as JSON text; blank means made from the run

    friend bool operator==(const ClientConfig&, const ClientConfig&) = default;
};

struct RunConfig {
    Endpoints endpoints;
    ClientConfig client;
    bool ignore_validation = false;

    friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

struct RunValues {
    std::string state;
    std::string nonce;
    std::string code_verifier;

    friend bool operator==(const RunValues&, const RunValues&) = default;
};

struct WorkflowOptions {
    // A run file whose options lack the key uses PKCE.
    bool pkce = true;

    friend bool operator==(const WorkflowOptions&, const WorkflowOptions&) = default;
};

}  // namespace model

template <> struct json::Record<model::ClientConfig> {
    static constexpr std::string_view name = "ClientConfig";
    static constexpr auto fields =
        std::tuple{field("client_id", &model::ClientConfig::client_id),
                   field("redirect_uri", &model::ClientConfig::redirect_uri),
                   field("post_logout_redirect_uri", &model::ClientConfig::post_logout_redirect_uri),
                   field("scope", &model::ClientConfig::scope),
                   field("client_auth", &model::ClientConfig::client_auth),
                   field("extra_authorize", &model::ClientConfig::extra_authorize),
                   field("extra_token", &model::ClientConfig::extra_token),
                   field("assertion_header", &model::ClientConfig::assertion_header),
                   field("assertion_claims", &model::ClientConfig::assertion_claims)};
};

// Reads from an object only: `ignore_validation` at once, the endpoint keys
// and then the client keys once the object has ended; other keys (`pkce`
// among them) are dropped.
template <> struct json::Record<model::RunConfig> {
    static constexpr std::string_view name = "RunConfig";
    static constexpr auto fields = std::tuple{flatten(&model::RunConfig::endpoints), flatten(&model::RunConfig::client),
                                              field("ignore_validation", &model::RunConfig::ignore_validation)};
};

template <> struct json::Record<model::RunValues> {
    static constexpr std::string_view name = "RunValues";
    static constexpr auto fields =
        std::tuple{field("state", &model::RunValues::state), field("nonce", &model::RunValues::nonce),
                   field("code_verifier", &model::RunValues::code_verifier)};
};

template <> struct json::Record<model::WorkflowOptions> {
    static constexpr std::string_view name = "WorkflowOptions";
    static constexpr auto fields = std::tuple{field("pkce", &model::WorkflowOptions::pkce)};
};
