/*
 * Builds a new setup from the workflow's description and the project's shared client settings.
 */
#include "workflows/setup.hpp"

#include <algorithm>
#include <string>

#include "model/clock.hpp"
#include "model/ids.hpp"
#include "text/trim.hpp"
#include "workflows/catalogue.hpp"

namespace workflows {

model::Setup new_setup(std::string_view name, model::WorkflowId workflow, const model::ClientSettings& shared) {
    const auto& flow = workflows::workflow(workflow);
    model::Setup setup;
    std::string_view trimmed = text::trim(name);
    setup.name = trimmed.empty() ? std::string(flow.label()) : std::string(trimmed);
    setup.id = model::new_id();
    setup.workflow = workflow;
    auto allowed = flow.auth_methods();
    // With None shared, a client credentials setup is given ClientSecretPost, the first method
    // listed. JWT bearer lists None itself, so there the override stays untouched.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), shared.client_auth) == allowed.end())
        setup.overrides.client_auth = allowed.front();
    setup.created_at = model::now_ms();
    return setup;
}

}  // namespace workflows
