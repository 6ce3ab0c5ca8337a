#pragma once
// The ids of projects, setups, runs and shared parameters.

#include <string>

namespace model {

// 9 random bytes from the secure generator in URL-safe Base64: 12 characters.
std::string new_id();

}  // namespace model
