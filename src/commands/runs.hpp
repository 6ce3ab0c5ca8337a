#pragma once
// The commands on runs: list, start, read, delete, edit a run's configuration
// and values, save its configuration back, and ask whether a step can be sent.

#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"
#include "model/run.hpp"
#include "model/run_config.hpp"
#include "model/run_summary.hpp"
#include "model/step_request.hpp"

namespace commands {

error::AppResult<std::vector<model::RunSummary>> list_runs(Context& context, std::string setup_id);
error::AppResult<model::Run> create_run(Context& context, std::string setup_id, std::optional<std::string> from_run);
error::AppResult<model::Run> get_run(Context& context, std::string run_id);
error::AppResult<error::Unit> delete_run(Context& context, std::string run_id);
error::AppResult<model::Run> update_run_config(Context& context, std::string run_id, model::RunConfig config);
error::AppResult<model::Run> update_run_values(Context& context, std::string run_id, model::RunValues values);
error::AppResult<model::Run> regenerate_value(Context& context, std::string run_id, std::string name);
error::AppResult<model::Project> save_run_config(Context& context, std::string run_id, model::SaveTarget target);
error::AppResult<model::StepRequest> step_request(Context& context, std::string run_id, model::StepKey step);

}  // namespace commands
