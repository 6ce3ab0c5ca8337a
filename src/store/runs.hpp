#pragma once
// The two kinds of file in a project's run directory, and the runs' own
// messages. The operations on runs are members of store::Store (runs.cpp).
//
// A run file holds the run after mask::for_disk, pretty; a browser events
// file holds a step's recorded DevTools events after mask::mask, compact.
// Runs read back from disk are not live: they can be shown, not continued.

#include <string>
#include <string_view>

#include "model/enums.hpp"
#include "model/run.hpp"

namespace store::runs {

inline constexpr std::string_view events_suffix = ".events.json";

inline constexpr std::string_view not_live_message =
    "this run was read back from disk, where its tokens are not kept: it can be read, not continued. "
    "Start a new run.";

// "{id}.json"
std::string run_file_name(std::string_view run_id);
// "{id}.{step key}.events.json"
std::string events_file_name(std::string_view run_id, model::StepKey step);

}  // namespace store::runs
