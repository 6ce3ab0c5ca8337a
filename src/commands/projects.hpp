#pragma once
// The commands on projects and setups, and the entering of client secrets
// and private keys. Each runs one store operation under the store lock, where
// needed one session operation under the session lock, never both at once,
// and passes every project it answers through AppState::seen.

#include <string>
#include <vector>

#include "commands/context.hpp"
#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/boundary.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"
#include "model/overrides.hpp"
#include "model/project.hpp"

namespace commands {

error::AppResult<std::vector<model::Project>> list_projects(Context& context);
error::AppResult<model::Project> create_project(Context& context, std::string name);
error::AppResult<model::Project> rename_project(Context& context, std::string id, std::string name);
error::AppResult<error::Unit> delete_project(Context& context, std::string id);
error::AppResult<model::Project> update_project_config(Context& context, std::string id, std::string discovery_url,
                                                       model::Endpoints config);
error::AppResult<model::Project> update_project_settings(Context& context, std::string id,
                                                         model::ClientSettings settings);
error::AppResult<std::string> export_project(Context& context, std::string id);
error::AppResult<model::Project> import_project(Context& context, std::string text);
error::AppResult<model::Project> create_setup(Context& context, std::string project_id, std::string name,
                                              model::WorkflowId workflow);
error::AppResult<model::Project> rename_setup(Context& context, std::string setup_id, std::string name);
error::AppResult<model::Project> duplicate_setup(Context& context, std::string setup_id);
error::AppResult<model::Project> delete_setup(Context& context, std::string setup_id);
error::AppResult<model::Project> update_setup_overrides(Context& context, std::string setup_id,
                                                        model::ClientOverrides overrides);
error::AppResult<model::Project> set_ignore_validation(Context& context, std::string setup_id, bool ignore);
error::AppResult<model::Project> set_client_secret(Context& context, model::Holder holder, crypto::SecretString secret);
error::AppResult<model::Project> set_private_key(Context& context, model::Holder holder, crypto::SecretString pem);

// The project that a holder belongs to, looked up under the store lock: the
// project itself, or the one that contains the setup.
error::AppResult<model::Project> project_of(Context& context, const model::Holder& holder);

}  // namespace commands
