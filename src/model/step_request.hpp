#pragma once
// The answer of `step_request` over the step's editable request.

#include "model/boundary.hpp"
#include "model/request.hpp"

namespace model {

using StepRequest = BasicStepRequest<HttpRequest>;

}  // namespace model
