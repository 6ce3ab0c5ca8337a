/*
 * Binds the command names the page calls to the functions that carry them out. One table is built
 * on first use and then left unchanged; all hands out a view of it, and find walks that view.
 * Handlers that return a Task, such as send_step, are entered through task; those that return
 * their result directly, such as create_run, through main_thread.
 */
#include "commands/registry.hpp"

#include <algorithm>
#include <vector>

#include "commands/app.hpp"
#include "commands/projects.hpp"
#include "commands/runs.hpp"
#include "commands/tasks.hpp"

namespace commands {

namespace {

std::vector<Command> make_table() {
    // The strings in braces follow the handler's parameters after the Context: "setupId" and
    // "fromRun" stand for setup_id and from_run of create_run. Keep both orders in step: swapping
    // "id" and "name" for rename_project would still compile.
    return {
        // Projects and setups
        main_thread("list_projects", {}, list_projects),
        main_thread("create_project", {"name"}, create_project),
        main_thread("rename_project", {"id", "name"}, rename_project),
        main_thread("delete_project", {"id"}, delete_project),
        main_thread("update_project_config", {"id", "discoveryUrl", "config"}, update_project_config),
        main_thread("update_project_settings", {"id", "settings"}, update_project_settings),
        main_thread("export_project", {"id"}, export_project),
        main_thread("import_project", {"text"}, import_project),
        main_thread("create_setup", {"projectId", "name", "workflow"}, create_setup),
        main_thread("rename_setup", {"setupId", "name"}, rename_setup),
        main_thread("duplicate_setup", {"setupId"}, duplicate_setup),
        main_thread("delete_setup", {"setupId"}, delete_setup),
        main_thread("update_setup_overrides", {"setupId", "overrides"}, update_setup_overrides),
        main_thread("set_ignore_validation", {"setupId", "ignore"}, set_ignore_validation),
        main_thread("set_client_secret", {"holder", "secret"}, set_client_secret),
        main_thread("set_private_key", {"holder", "pem"}, set_private_key),
        // Runs
        main_thread("list_runs", {"setupId"}, list_runs),
        main_thread("create_run", {"setupId", "fromRun"}, create_run),
        main_thread("get_run", {"runId"}, get_run),
        main_thread("delete_run", {"runId"}, delete_run),
        main_thread("update_run_config", {"runId", "config"}, update_run_config),
        main_thread("update_run_values", {"runId", "values"}, update_run_values),
        main_thread("regenerate_value", {"runId", "name"}, regenerate_value),
        main_thread("save_run_config", {"runId", "target"}, save_run_config),
        main_thread("step_request", {"runId", "step"}, step_request),
        // Long work
        task("send_step", {"runId", "step", "request"}, send_step),
        task("discover_project", {"id", "url"}, discover_project),
        task("discover_run", {"runId", "url"}, discover_run),
        task("import_project_from_file", {}, import_project_from_file),
        task("export_project_to_file", {"id"}, export_project_to_file),
        // The application
        main_thread("app_info", {}, app_info),
        main_thread("list_workflows", {}, list_workflows),
        main_thread("find_browser", {}, find_browser),
        main_thread("toggle_devtools", {}, toggle_devtools),
        main_thread("set_keep_cookie_values", {"keep"}, set_keep_cookie_values),
        main_thread("cancel_step", {}, cancel_step),
        main_thread("reset_app_state", {}, reset_app_state),
    };
}

}  // namespace

std::span<const Command> all() {
    // Built by the first call; concurrent first calls wait for it. Nothing changes the vector
    // afterwards, so spans and entry addresses stay valid until static destruction at program end.
    static const std::vector<Command> table = make_table();
    return table;
}

const Command* find(std::string_view name) {
    auto table = all();
    // A linear scan: were a name entered twice, the earlier entry would win and the later be
    // unreachable by name.
    auto found = std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.name == name; });
    // Points into the static table: the caller must not free it.
    return found == table.end() ? nullptr : &*found;
}

}  // namespace commands
