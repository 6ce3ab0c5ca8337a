/*
 * Carries out the commands on runs, with the store work of each command inside a single with_store
 * call. Edits of a live run go through change_run, which loads the run, lets a callback alter it
 * and writes it back. Saving a run's configuration goes the other way, from the run into its
 * project and setup, and its answer passes through seen once the store call has returned.
 */
#include "commands/runs.hpp"

#include <utility>

#include "commands/change_run.hpp"
#include "error/try.hpp"
#include "protocol/values.hpp"
#include "settings/settings.hpp"
#include "settings/stored_secrets.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "steps/start.hpp"
#include "store/store.hpp"
#include "workflows/catalogue.hpp"

namespace commands {

using error::AppResult;
using error::Unit;

// The callback works on a local copy, and a failure from it returns before put_run. So a refused
// change, such as a name that regenerate_value cannot draw for, leaves the stored run as it was,
// even if the callback had already altered the copy.
AppResult<model::Run> change_run(Context& context, std::string_view run_id, const RunChange& change) {
    return context.state.with_store([&](store::Store& store) -> AppResult<model::Run> {
        auto run = TRY(store.live_run(run_id));
        TRY(change(run));
        TRY(store.put_run(run));
        return run;
    });
}

AppResult<std::vector<model::RunSummary>> list_runs(Context& context, std::string setup_id) {
    return context.state.with_store([&](store::Store& store) { return store.list_runs(setup_id); });
}

AppResult<model::Run> create_run(Context& context, std::string setup_id, std::optional<std::string> from_run) {
    return context.state.with_store([&](store::Store& store) -> AppResult<model::Run> {
        if (!from_run) return store.create_run(setup_id, steps::start_run);
        // The earlier run is read first: when it cannot be had, no run number
        // is spent. The new run is built whole and written once.
        auto earlier = TRY(store.run(*from_run));
        return store.create_run(setup_id,
                                [&](const model::Project& project, const model::Setup& setup, std::uint32_t number) {
                                    // Moves the captured run out, so this callback is good for one
                                    // call; a second would start from a moved-from run.
                                    return steps::start_run_from(project, setup, number, std::move(earlier));
                                });
    });
}

AppResult<model::Run> get_run(Context& context, std::string run_id) {
    return context.state.with_store([&](store::Store& store) { return store.run(run_id); });
}

AppResult<Unit> delete_run(Context& context, std::string run_id) {
    return context.state.with_store([&](store::Store& store) { return store.delete_run(run_id); });
}

AppResult<model::Run> update_run_config(Context& context, std::string run_id, model::RunConfig config) {
    return change_run(context, run_id, [&](model::Run& run) -> AppResult<Unit> {
        run.config = std::move(config);
        // Must follow the assignment, so that it works on the new configuration.
        steps::outcomes::configure_status(run);
        return Unit{};
    });
}

AppResult<model::Run> update_run_values(Context& context, std::string run_id, model::RunValues values) {
    return change_run(context, run_id, [&](model::Run& run) -> AppResult<Unit> {
        run.values = std::move(values);
        return Unit{};
    });
}

AppResult<model::Run> regenerate_value(Context& context, std::string run_id, std::string name) {
    return change_run(context, run_id, [&](model::Run& run) -> AppResult<Unit> {
        auto drawn = protocol::values::regenerate(run.values, name);
        // regenerate reports a plain error text; it becomes an AppError here, and change_run then
        // skips the write.
        if (!drawn) return error::fail(error::AppError::invalid(std::move(drawn.error())));
        return Unit{};
    });
}

// Three saves, each on its own: a later failure keeps what the earlier ones
// stored.
AppResult<model::Project> save_run_config(Context& context, std::string run_id, model::SaveTarget target) {
    auto project = context.state.with_store([&](store::Store& store) -> AppResult<model::Project> {
        // Uses run, not live_run as the edits do: saving does not ask for a live run.
        auto run = TRY(store.run(run_id));
        const auto [current, setup] = TRY(store.setup(run.setup_id));

        // A copy, so that adjusting the secrets below does not touch the run's own configuration.
        model::ClientConfig client = run.config.client;
        // Resolved from the settings and overrides as they stand before the saves below; run after
        // them, it would compare against values already replaced.
        settings::keep_stored_secrets(client, settings::resolve(current.settings, setup.overrides).config);
        auto saved = settings::save_to(target, current.settings, client, run.options.pkce);

        auto endpoints = store.update_project(run.project_id, [&](model::Project& project) {
            project.discovery_url = run.discovery_url;
            project.config = run.config.endpoints;
            project.discovered = run.discovered;
        });
        if (!endpoints) return endpoints;
        auto shared = store.update_settings(run.project_id, std::move(saved.shared));
        if (!shared) return shared;
        // The last save's project is the answer, so it is the one returned to the caller.
        return store.update_setup(run.setup_id, [&](model::Setup& changed) {
            changed.overrides = saved.overrides;
            changed.ignore_validation = run.config.ignore_validation;
        });
    });
    // The store call has returned by now, so seen does not run under the store lock.
    if (!project) return project;
    return context.state.seen(std::move(project).value());
}

AppResult<model::StepRequest> step_request(Context& context, std::string run_id, model::StepKey step) {
    return context.state.with_store([&](store::Store& store) -> AppResult<model::StepRequest> {
        auto run = TRY(store.live_run(run_id));
        // The run's own workflow builds the answer from the loaded copy; nothing is written back.
        return workflows::workflow(run.workflow).request(step, run);
    });
}

}  // namespace commands
