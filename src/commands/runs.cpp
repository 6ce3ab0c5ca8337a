#include "commands/runs.hpp"

#include "commands/pending.hpp"

namespace commands {

error::AppResult<std::vector<model::RunSummary>> list_runs(Context&, std::string) {
    return error::fail(not_available("list_runs"));
}

error::AppResult<model::Run> create_run(Context&, std::string, std::optional<std::string>) {
    return error::fail(not_available("create_run"));
}

error::AppResult<model::Run> get_run(Context&, std::string) { return error::fail(not_available("get_run")); }

error::AppResult<error::Unit> delete_run(Context&, std::string) { return error::fail(not_available("delete_run")); }

error::AppResult<model::Run> update_run_config(Context&, std::string, model::RunConfig) {
    return error::fail(not_available("update_run_config"));
}

error::AppResult<model::Run> update_run_values(Context&, std::string, model::RunValues) {
    return error::fail(not_available("update_run_values"));
}

error::AppResult<model::Run> regenerate_value(Context&, std::string, std::string) {
    return error::fail(not_available("regenerate_value"));
}

error::AppResult<model::Project> save_run_config(Context&, std::string, model::SaveTarget) {
    return error::fail(not_available("save_run_config"));
}

error::AppResult<model::StepRequest> step_request(Context&, std::string, model::StepKey) {
    return error::fail(not_available("step_request"));
}

}  // namespace commands
