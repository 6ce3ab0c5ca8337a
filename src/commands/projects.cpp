#include "commands/projects.hpp"

#include <span>
#include <utility>

#include "error/try.hpp"
#include "settings/settings.hpp"
#include "store/store.hpp"
#include "text/trim.hpp"

namespace commands {

namespace {

using error::AppResult;
using model::Project;

// The store's answer as the page receives it: marked with the secrets held
// now. Runs after the store lock is released.
AppResult<Project> seen(Context& context, AppResult<Project> stored) {
    if (!stored) return stored;
    return context.state.seen(std::move(stored).value());
}

// The secrets of holders that no longer exist. When this fails, the deletion
// in the store stands and the secrets stay in memory until the program ends.
AppResult<error::Unit> forget(Context& context, std::span<const std::string> ids) {
    return context.state.with_session([&](state::Session& session) -> AppResult<error::Unit> {
        session.forget(ids);
        return error::Unit{};
    });
}

}  // namespace

AppResult<std::vector<Project>> list_projects(Context& context) {
    auto projects = context.state.with_store(
        [](store::Store& store) -> AppResult<std::vector<Project>> { return store.projects(); });
    if (!projects) return projects;
    // Each with its own hold of the session lock; the first failure ends the list.
    std::vector<Project> answered;
    answered.reserve(projects->size());
    for (auto& project : *projects) answered.push_back(TRY(context.state.seen(std::move(project))));
    return answered;
}

AppResult<Project> create_project(Context& context, std::string name) {
    return seen(context, context.state.with_store([&](store::Store& store) { return store.create_project(name); }));
}

AppResult<Project> rename_project(Context& context, std::string id, std::string name) {
    return seen(context, context.state.with_store([&](store::Store& store) { return store.rename_project(id, name); }));
}

AppResult<error::Unit> delete_project(Context& context, std::string id) {
    auto ids = TRY(context.state.with_store([&](store::Store& store) { return store.delete_project(id); }));
    return forget(context, ids);
}

AppResult<Project> update_project_config(Context& context, std::string id, std::string discovery_url,
                                         model::Endpoints config) {
    // The address is trimmed; the endpoints are kept exactly as sent, and what
    // discovery found stays.
    store::Store::ProjectChange change = [&](Project& project) {
        project.discovery_url = std::string(text::trim(discovery_url));
        project.config = std::move(config);
    };
    return seen(context,
                context.state.with_store([&](store::Store& store) { return store.update_project(id, change); }));
}

AppResult<Project> update_project_settings(Context& context, std::string id, model::ClientSettings settings) {
    return seen(context, context.state.with_store(
                             [&](store::Store& store) { return store.update_settings(id, std::move(settings)); }));
}

AppResult<std::string> export_project(Context& context, std::string id) {
    return context.state.with_store([&](store::Store& store) { return store.export_project(id); });
}

AppResult<Project> import_project(Context& context, std::string text) {
    return seen(context, context.state.with_store([&](store::Store& store) { return store.import_project(text); }));
}

AppResult<Project> create_setup(Context& context, std::string project_id, std::string name,
                                model::WorkflowId workflow) {
    return seen(context, context.state.with_store(
                             [&](store::Store& store) { return store.create_setup(project_id, name, workflow); }));
}

AppResult<Project> rename_setup(Context& context, std::string setup_id, std::string name) {
    return seen(context,
                context.state.with_store([&](store::Store& store) { return store.rename_setup(setup_id, name); }));
}

AppResult<Project> duplicate_setup(Context& context, std::string setup_id) {
    return seen(context,
                context.state.with_store([&](store::Store& store) { return store.duplicate_setup(setup_id); }));
}

AppResult<Project> delete_setup(Context& context, std::string setup_id) {
    auto project = context.state.with_store([&](store::Store& store) { return store.delete_setup(setup_id); });
    if (!project) return project;
    const std::string gone[] = {setup_id};
    TRY(forget(context, gone));
    return seen(context, std::move(project));
}

AppResult<Project> update_setup_overrides(Context& context, std::string setup_id, model::ClientOverrides overrides) {
    // One hold of the store lock: the prune sees the shared settings that the
    // update is made against.
    return seen(context, context.state.with_store([&](store::Store& store) -> AppResult<Project> {
        const auto found = TRY(store.setup(setup_id));
        auto kept = settings::pruned(std::move(overrides), found.first.settings);
        return store.update_setup(setup_id, [&](model::Setup& setup) { setup.overrides = std::move(kept); });
    }));
}

AppResult<Project> set_ignore_validation(Context& context, std::string setup_id, bool ignore) {
    return seen(context, context.state.with_store([&](store::Store& store) {
        return store.update_setup(setup_id, [&](model::Setup& setup) { setup.ignore_validation = ignore; });
    }));
}

AppResult<Project> project_of(Context& context, const model::Holder& holder) {
    return context.state.with_store([&](store::Store& store) -> AppResult<Project> {
        if (holder.kind == model::HolderKind::Project) return store.project(holder.id);
        return TRY(store.setup(holder.id)).first;
    });
}

// The holder must exist before anything is stored: the lookup comes first,
// and a failed lookup leaves the session untouched.
AppResult<Project> set_client_secret(Context& context, model::Holder holder, crypto::SecretString secret) {
    auto project = project_of(context, holder);
    if (!project) return project;
    TRY(context.state.with_session([&](state::Session& session) -> AppResult<error::Unit> {
        session.set_client_secret(holder, std::move(secret));
        return error::Unit{};
    }));
    return seen(context, std::move(project));
}

AppResult<Project> set_private_key(Context& context, model::Holder holder, crypto::SecretString pem) {
    auto project = project_of(context, holder);
    if (!project) return project;
    TRY(context.state.with_session([&](state::Session& session) { return session.set_private_key(holder, pem); }));
    return seen(context, std::move(project));
}

}  // namespace commands
