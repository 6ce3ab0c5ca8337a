#pragma once
// How a provider's error answer reads in one line.

#include <string>

#include "model/request.hpp"

namespace protocol::answer {

// "{status} {error}: {error_description}", "{status} {error}", or, when the
// body names no error, "{status} {first 200 characters of the body}" trimmed.
std::string error_of(const model::HttpResponse& answer);

}  // namespace protocol::answer
