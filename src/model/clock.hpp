#pragma once

#include <chrono>
#include <cstdint>

namespace model {

// Whole milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t now_ms();
// The same for a given time point, so that the rule can be checked.
std::int64_t ms_since_epoch(std::chrono::system_clock::time_point time);

}  // namespace model
