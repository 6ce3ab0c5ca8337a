#pragma once
// The fixed catalogue of the three workflows: the lookup by id, the entries
// of a run's configuration by name, a new run's steps, and the descriptions
// that the front-end lists.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "model/enums.hpp"
#include "model/run_config.hpp"
#include "model/step.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

const Workflow& workflow(model::WorkflowId id);

// Every workflow, in the order of WorkflowId.
std::span<const Workflow* const> all();

// The text entry of a run's configuration named as in the discovery document
// or the client settings ("token_endpoint", "client_id", ...), as stored.
// Any other name, the list-valued and non-text entries among them, gives "".
std::string_view setting(const model::RunConfig& config, std::string_view name);

// A new run's steps: one pending step per step of the workflow, in order.
std::vector<model::Step> new_steps(model::WorkflowId id);

// A workflow as the front-end lists it.
struct WorkflowInfo {
    model::WorkflowId id = model::WorkflowId::AuthorizationCode;
    std::string label;
    std::string note;
    std::vector<StepSpec> steps;
    std::vector<Setting> settings;
    std::vector<model::ClientAuth> auth_methods;
    std::vector<std::string> required;

    friend bool operator==(const WorkflowInfo&, const WorkflowInfo&) = default;
};

WorkflowInfo info(const Workflow& workflow);

// The reply of `list_workflows`: every workflow, in catalogue order.
std::vector<WorkflowInfo> infos();

}  // namespace workflows

template <> struct json::Record<workflows::WorkflowInfo> {
    static constexpr std::string_view name = "WorkflowInfo";
    static constexpr auto fields = std::tuple{field("id", &workflows::WorkflowInfo::id),
                                              field("label", &workflows::WorkflowInfo::label),
                                              field("note", &workflows::WorkflowInfo::note),
                                              field("steps", &workflows::WorkflowInfo::steps),
                                              field("settings", &workflows::WorkflowInfo::settings),
                                              field("auth_methods", &workflows::WorkflowInfo::auth_methods),
                                              field("required", &workflows::WorkflowInfo::required)};
};
