/*
 * Builds a new run in memory, ready for its first step. Both entry points share one builder for
 * everything except the Configure status, which they set last, once the final configuration is in
 * place. A run based on an earlier one is first built from the project and setup, then has its
 * configuration replaced.
 */
#include "steps/start.hpp"

#include <utility>

#include "model/clock.hpp"
#include "model/ids.hpp"
#include "protocol/values.hpp"
#include "settings/settings.hpp"
#include "settings/stored_secrets.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "workflows/catalogue.hpp"

namespace steps {

namespace {

// Everything but the Configure status, which depends on the configuration.
model::Run unsettled_run(const model::Project& project, const model::Setup& setup, std::uint32_t number) {
    // The setup's overrides are resolved against the project's settings once, and both the PKCE
    // option and the client configuration come from that result.
    auto resolved = settings::resolve(project.settings, setup.overrides);
    model::Run run;
    run.id = model::new_id();
    run.project_id = project.id;
    run.setup_id = setup.id;
    run.number = number;
    run.started_at = model::now_ms();
    run.provider = project.provider;
    run.workflow = setup.workflow;
    run.options.pkce = resolved.pkce;
    run.discovery_url = project.discovery_url;
    run.config.endpoints = project.config;
    run.config.client = std::move(resolved.config);
    run.config.ignore_validation = setup.ignore_validation;
    run.discovered = project.discovered;
    run.values = protocol::values::new_values();
    run.steps = workflows::new_steps(setup.workflow);
    run.live = true;
    return run;
}

}  // namespace

model::Run start_run(const model::Project& project, const model::Setup& setup, std::uint32_t number) {
    model::Run run = unsettled_run(project, setup, number);
    outcomes::configure_status(run);
    return run;
}

model::Run start_run_from(const model::Project& project, const model::Setup& setup, std::uint32_t number,
                          model::Run earlier) {
    model::Run run = unsettled_run(project, setup, number);
    run.discovery_url = std::move(earlier.discovery_url);
    model::RunConfig config = std::move(earlier.config);
    // Must run before run.config is replaced: at this point it still holds the setup's client
    // values, the source for any secret the earlier run has only as a mask.
    settings::keep_stored_secrets(config.client, run.config.client);
    run.config = std::move(config);
    run.discovered = std::move(earlier.discovered);
    outcomes::configure_status(run);
    return run;
}

}  // namespace steps
