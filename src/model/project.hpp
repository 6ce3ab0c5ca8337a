#pragma once
// A project stands for one identity provider; its setups are the client
// configurations inside it, each bound to one workflow. Secrets are never
// part of either: the has_* flags only mirror what the running session holds
// and are set from the session before a project reaches the front-end.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"
#include "model/overrides.hpp"

namespace model {

struct Setup {
    std::string id;
    std::string name;
    WorkflowId workflow = WorkflowId::AuthorizationCode;  // fixed at creation
    ClientOverrides overrides;
    bool ignore_validation = false;
    bool has_client_secret = false;
    bool has_private_key = false;
    std::uint32_t next_run_number = 0;  // number of the last run made; a new run takes this plus one
    std::int64_t created_at = 0;        // milliseconds since the epoch

    friend bool operator==(const Setup&, const Setup&) = default;
};

struct Project {
    std::string id;
    std::string name;
    Provider provider = Provider::Oidc;
    std::string discovery_url;
    Endpoints config;
    std::map<std::string, std::string> discovered;  // endpoint names the last discovery found as strings
    ClientSettings settings;
    bool has_client_secret = false;
    bool has_private_key = false;
    std::vector<Setup> setups;  // display order
    std::int64_t created_at = 0;

    // The empty project: what a reader gives for every missing key, and what
    // an import starts from. Its settings are the reading defaults, not a new
    // project's initial settings.
    static Project make_default() { return Project{}; }

    friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace model

template <> struct json::Record<model::Setup> {
    using S = model::Setup;
    static constexpr std::string_view name = "Setup";
    static constexpr auto fields = std::tuple{field("id", &S::id),
                                              field("name", &S::name),
                                              field("workflow", &S::workflow),
                                              field("overrides", &S::overrides),
                                              field("ignore_validation", &S::ignore_validation),
                                              field("has_client_secret", &S::has_client_secret),
                                              field("has_private_key", &S::has_private_key),
                                              field("next_run_number", &S::next_run_number),
                                              field("created_at", &S::created_at)};
};

template <> struct json::Record<model::Project> {
    using P = model::Project;
    static constexpr std::string_view name = "Project";
    static constexpr auto fields = std::tuple{field("id", &P::id),
                                              field("name", &P::name),
                                              field("provider", &P::provider),
                                              field("discovery_url", &P::discovery_url),
                                              field("config", &P::config),
                                              field("discovered", &P::discovered),
                                              field("settings", &P::settings),
                                              field("has_client_secret", &P::has_client_secret),
                                              field("has_private_key", &P::has_private_key),
                                              field("setups", &P::setups),
                                              field("created_at", &P::created_at)};
};
