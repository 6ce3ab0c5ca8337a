#include "commands/projects.hpp"

#include "commands/pending.hpp"

namespace commands {

error::AppResult<std::vector<model::Project>> list_projects(Context&) {
    return error::fail(not_available("list_projects"));
}

error::AppResult<model::Project> create_project(Context&, std::string) {
    return error::fail(not_available("create_project"));
}

error::AppResult<model::Project> rename_project(Context&, std::string, std::string) {
    return error::fail(not_available("rename_project"));
}

error::AppResult<error::Unit> delete_project(Context&, std::string) {
    return error::fail(not_available("delete_project"));
}

error::AppResult<model::Project> update_project_config(Context&, std::string, std::string, model::Endpoints) {
    return error::fail(not_available("update_project_config"));
}

error::AppResult<model::Project> update_project_settings(Context&, std::string, model::ClientSettings) {
    return error::fail(not_available("update_project_settings"));
}

error::AppResult<std::string> export_project(Context&, std::string) {
    return error::fail(not_available("export_project"));
}

error::AppResult<model::Project> import_project(Context&, std::string) {
    return error::fail(not_available("import_project"));
}

error::AppResult<model::Project> create_setup(Context&, std::string, std::string, model::WorkflowId) {
    return error::fail(not_available("create_setup"));
}

error::AppResult<model::Project> rename_setup(Context&, std::string, std::string) {
    return error::fail(not_available("rename_setup"));
}

error::AppResult<model::Project> duplicate_setup(Context&, std::string) {
    return error::fail(not_available("duplicate_setup"));
}

error::AppResult<model::Project> delete_setup(Context&, std::string) {
    return error::fail(not_available("delete_setup"));
}

error::AppResult<model::Project> update_setup_overrides(Context&, std::string, model::ClientOverrides) {
    return error::fail(not_available("update_setup_overrides"));
}

error::AppResult<model::Project> set_ignore_validation(Context&, std::string, bool) {
    return error::fail(not_available("set_ignore_validation"));
}

error::AppResult<model::Project> project_of(Context&, const model::Holder&) {
    return error::fail(not_available("the project store"));
}

// The holder must exist before anything is stored: the lookup comes first,
// and a failed lookup leaves the session untouched.
error::AppResult<model::Project> set_client_secret(Context& context, model::Holder holder,
                                                   crypto::SecretString secret) {
    auto project = project_of(context, holder);
    if (!project) return project;
    auto stored = context.state.with_session([&](session::Session& session) -> error::AppResult<error::Unit> {
        session.set_client_secret(holder, std::move(secret));
        return error::Unit{};
    });
    if (!stored) return error::fail(std::move(stored.error()));
    return context.state.seen(std::move(project).value());
}

error::AppResult<model::Project> set_private_key(Context& context, model::Holder holder, crypto::SecretString pem) {
    auto project = project_of(context, holder);
    if (!project) return project;
    auto stored = context.state.with_session(
        [&](session::Session& session) { return session.set_private_key(holder, pem); });
    if (!stored) return error::fail(std::move(stored.error()));
    return context.state.seen(std::move(project).value());
}

}  // namespace commands
