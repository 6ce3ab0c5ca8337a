#pragma once
// One execution of a workflow for a setup, and what it has obtained so far.
// A run file holds one Run in the pretty form; reading one requires every key.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "model/enums.hpp"
#include "model/run_config.hpp"
#include "model/step.hpp"

namespace model {

// Each value is absent until a step has produced it. A JSON null among the
// any-JSON values cannot be told from absence.
struct Artifacts {
    std::optional<std::string> redirect_url;
    std::optional<std::string> code;
    std::optional<nlohmann::json> tokens;  // the latest usable token answer
    std::optional<nlohmann::json> id_token_claims;
    std::optional<nlohmann::json> userinfo;
    std::optional<std::string> assertion;
    std::optional<std::string> logout_redirect_url;

    friend bool operator==(const Artifacts&, const Artifacts&) = default;
};

struct Run {
    // The run-file format that this program writes.
    static constexpr std::uint32_t current_schema = 3;

    std::uint32_t schema_version = current_schema;
    std::string id;
    std::string project_id;
    std::string setup_id;
    std::uint32_t number = 0;  // within its setup, from 1
    std::int64_t started_at = 0;
    Provider provider = Provider::Oidc;
    WorkflowId workflow = WorkflowId::AuthorizationCode;
    WorkflowOptions options;
    std::string discovery_url;
    RunConfig config;
    std::map<std::string, std::string> discovered;  // endpoint names found by discovery
    RunValues values;
    std::vector<Step> steps;
    Artifacts artifacts;
    bool live = false;  // the store's to set: true only while it holds the run

    friend bool operator==(const Run&, const Run&) = default;
};

}  // namespace model

template <> struct json::Record<model::Artifacts> {
    static constexpr std::string_view name = "Artifacts";
    static constexpr auto fields = std::tuple{field("redirect_url", &model::Artifacts::redirect_url),
                                              field("code", &model::Artifacts::code),
                                              field("tokens", &model::Artifacts::tokens),
                                              field("id_token_claims", &model::Artifacts::id_token_claims),
                                              field("userinfo", &model::Artifacts::userinfo),
                                              field("assertion", &model::Artifacts::assertion),
                                              field("logout_redirect_url", &model::Artifacts::logout_redirect_url)};
};

template <> struct json::Record<model::Run> {
    static constexpr std::string_view name = "Run";
    static constexpr auto fields = std::tuple{required("schema_version", &model::Run::schema_version),
                                              required("id", &model::Run::id),
                                              required("project_id", &model::Run::project_id),
                                              required("setup_id", &model::Run::setup_id),
                                              required("number", &model::Run::number),
                                              required("started_at", &model::Run::started_at),
                                              required("provider", &model::Run::provider),
                                              required("workflow", &model::Run::workflow),
                                              required("options", &model::Run::options),
                                              required("discovery_url", &model::Run::discovery_url),
                                              required("config", &model::Run::config),
                                              required("discovered", &model::Run::discovered),
                                              required("values", &model::Run::values),
                                              required("steps", &model::Run::steps),
                                              required("artifacts", &model::Run::artifacts),
                                              required("live", &model::Run::live)};
};
