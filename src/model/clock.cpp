/*
 * Converts system clock time points to epoch milliseconds that are never negative.
 */
#include "model/clock.hpp"

namespace model {

std::int64_t ms_since_epoch(std::chrono::system_clock::time_point time) {
    auto since = time.time_since_epoch();
    if (since.count() < 0) return 0;
    // The cast truncates, so 1.9 ms gives 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_ms() { return ms_since_epoch(std::chrono::system_clock::now()); }

}  // namespace model
