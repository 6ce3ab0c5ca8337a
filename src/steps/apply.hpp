#pragma once
// The third stage of a step: writing what performing produced into the run,
// under the caller's store lock.

#include <cstdint>

#include "error/app_error.hpp"
#include "model/enums.hpp"
#include "model/run.hpp"
#include "steps/pipeline.hpp"

namespace steps {

// Fails only when the run has no step of the key (not_found "this run has no
// step \"{}\""), and then changes nothing; whatever went wrong in the step
// itself is recorded in the step. `keep_cookie_values` is the switch as it
// stands now: when off, the browser step's hops keep no cookie value.
error::AppResult<error::Unit> apply(model::Run& run, model::StepKey key, Done done, bool keep_cookie_values,
                                    std::int64_t now);

}  // namespace steps
