/*
 * Keeps one constant object per workflow and answers questions about them. An id leads straight to
 * its object through the array, and a run's steps or a front-end entry are then copied out of the
 * description behind that object. Configuration entries are looked up by name here too, which lets
 * a workflow list its required entries as plain strings that `Workflow::problems` resolves through
 * `setting`.
 */
#include "workflows/catalogue.hpp"

#include <array>

#include "workflows/authorization_code.hpp"
#include "workflows/client_credentials.hpp"
#include "workflows/jwt_bearer.hpp"

namespace workflows {

namespace {

// Constant-initialised, so initialisers of other static objects can already use them; each one
// holds just the address of its description.
constinit const authorization_code::AuthorizationCode authorization_code_workflow;
constinit const jwt_bearer::JwtBearer jwt_bearer_workflow;
constinit const client_credentials::ClientCredentials client_credentials_workflow;

// Indexed by WorkflowId.
constinit const std::array<const Workflow*, 3> catalogue = {&authorization_code_workflow, &jwt_bearer_workflow,
                                                            &client_credentials_workflow};

}  // namespace

// The id is not range-checked: a new WorkflowId needs an array entry at its own position, or this
// reads past the end.
const Workflow& workflow(model::WorkflowId id) { return *catalogue[static_cast<std::size_t>(id)]; }

std::span<const Workflow* const> all() { return catalogue; }

// The result is a view, so `config` must outlive it. An unknown name looks just like an empty
// entry: a misspelt name in a required list would be reported as empty for every configuration.
std::string_view setting(const model::RunConfig& config, std::string_view name) {
    const auto& endpoints = config.endpoints;
    const auto& client = config.client;
    if (name == "issuer") return endpoints.issuer;
    if (name == "authorization_endpoint") return endpoints.authorization_endpoint;
    if (name == "token_endpoint") return endpoints.token_endpoint;
    if (name == "userinfo_endpoint") return endpoints.userinfo_endpoint;
    if (name == "jwks_uri") return endpoints.jwks_uri;
    if (name == "end_session_endpoint") return endpoints.end_session_endpoint;
    if (name == "client_id") return client.client_id;
    if (name == "redirect_uri") return client.redirect_uri;
    if (name == "post_logout_redirect_uri") return client.post_logout_redirect_uri;
    if (name == "scope") return client.scope;
    return {};
}

std::vector<model::Step> new_steps(model::WorkflowId id) {
    std::vector<model::Step> steps;
    for (const auto& spec : workflow(id).steps()) {
        model::Step step;
        step.key = spec.key;
        step.title = std::string(spec.title);
        step.optional = spec.optional;
        step.status = model::StepStatus::Pending;
        steps.push_back(std::move(step));
    }
    return steps;
}

WorkflowInfo info(const Workflow& workflow) {
    WorkflowInfo out;
    out.id = workflow.id();
    out.label = std::string(workflow.label());
    out.note = std::string(workflow.note());
    // The vectors are copies, but each step's title remains a view of the workflow's static text.
    out.steps.assign(workflow.steps().begin(), workflow.steps().end());
    out.settings.assign(workflow.settings().begin(), workflow.settings().end());
    out.auth_methods.assign(workflow.auth_methods().begin(), workflow.auth_methods().end());
    for (auto name : workflow.required()) out.required.emplace_back(name);
    return out;
}

std::vector<WorkflowInfo> infos() {
    std::vector<WorkflowInfo> out;
    for (const auto* workflow : catalogue) out.push_back(info(*workflow));
    return out;
}

}  // namespace workflows
