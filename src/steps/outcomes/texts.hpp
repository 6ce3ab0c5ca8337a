#pragma once
// Small pieces of the outcomes' texts.

#include <cstdint>
#include <string_view>

namespace steps::outcomes {

// The ending of a counted noun: "s" unless the count is exactly 1.
inline std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace steps::outcomes
