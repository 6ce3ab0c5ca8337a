#pragma once
// The five commands that wait on the network, a browser or a file dialog:
// they run as tasks on the async runtime, concurrently with each other and
// with the main thread's commands, and answer when they finish.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/context.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"
#include "model/request.hpp"
#include "model/run.hpp"

namespace commands {

template <class T> using Task = boost::asio::awaitable<error::AppResult<T>>;

// Sends one step of a live run and answers with the changed run.
Task<model::Run> send_step(Context& context, std::string run_id, model::StepKey step,
                           std::optional<model::HttpRequest> request);
// Fetches the well-known document into a project, or into a run's Configure step.
Task<model::Project> discover_project(Context& context, std::string id, std::string url);
Task<model::Run> discover_run(Context& context, std::string run_id, std::string url);
// A project to and from a file the user picks; null when the dialog is cancelled.
Task<std::optional<model::Project>> import_project_from_file(Context& context);
Task<std::optional<std::string>> export_project_to_file(Context& context, std::string id);

}  // namespace commands
