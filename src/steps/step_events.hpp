#pragma once
// The browser events of a performed step as they go to the events file.

#include <vector>

#include <nlohmann/json.hpp>

#include "steps/pipeline.hpp"

namespace steps {

// The events of a browser step whose session ran, or null for any other
// outcome (a back-channel or signing step, a browser that could not be set
// up). The session kept cookie values by the switch as it stood when the step
// began; once the switch is off, the events lose them here too, so that what
// is stored matches the hops the step records.
const std::vector<nlohmann::json>* events_to_store(Done& done, bool keep_cookie_values);

}  // namespace steps
