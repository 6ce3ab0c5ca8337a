#pragma once
// The one sequence of every command that edits a live run: look the run up,
// change it, write it, answer with it. A failed change or write leaves the
// run in memory and on disk as it was.

#include <functional>
#include <string_view>

#include "commands/context.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/run.hpp"

namespace commands {

// Edits a run in place; an error ends the command before anything is written.
using RunChange = std::function<error::AppResult<error::Unit>(model::Run&)>;

// Under one hold of the store lock: the live run ("not_found", or "not_live"
// for a run read back from disk), the change, Store::put_run. Answers with the
// run as written.
error::AppResult<model::Run> change_run(Context& context, std::string_view run_id, const RunChange& change);

}  // namespace commands
