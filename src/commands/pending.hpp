#pragma once
// The answer of a command whose work is not part of this build yet: it reads
// its arguments like every command, then fails plainly instead of pretending.

#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace commands {

// "failed" "{name} is not available in this build yet".
inline error::AppError not_available(std::string_view name) {
    return {error::ErrorCode::Failed, std::string(name) + " is not available in this build yet"};
}

}  // namespace commands
