#pragma once
// The first stage of a step: from the run, a step key and the request the
// user may have edited, to the Plan that performing carries out. It only
// reads the run, so it runs under the caller's store lock.

#include <optional>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "model/enums.hpp"
#include "model/param.hpp"
#include "model/request.hpp"
#include "model/run.hpp"
#include "steps/pipeline.hpp"

namespace steps {

// The run's workflow decides which steps exist, not the run's own list.
// Fails with not_found "this run has no step \"{}\"", or with invalid_input
// for the Configure step, a request that waits or is blocked, and a browser
// address that cannot be built. An edited request is used unchecked; the
// signing step drops it.
error::AppResult<Plan> prepare(const model::Run& run, model::StepKey key,
                               const std::optional<model::HttpRequest>& edited);

// The value of the first param named exactly `name`, unless it is blank;
// later params of the name are not looked at.
std::optional<std::string_view> param(const std::vector<model::Param>& params, std::string_view name);

// "this run has no step \"{}\"": the step key's JSON name in the quotes.
error::AppError no_step(model::StepKey key);

}  // namespace steps
