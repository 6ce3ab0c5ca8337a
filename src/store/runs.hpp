#pragma once
// The runs' own messages. The operations on runs are members of store::Store
// (runs.cpp); their files are named by store/layout.hpp.
//
// A run file holds the run after mask::for_disk, pretty; a browser events
// file holds a step's recorded DevTools events after mask::mask, compact.
// Runs read back from disk are not live: they can be shown, not continued.

#include <string_view>

namespace store::runs {

inline constexpr std::string_view not_live_message =
    "this run was read back from disk, where its tokens are not kept: it can be read, not continued. "
    "Start a new run.";

}  // namespace store::runs
