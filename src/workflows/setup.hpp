#pragma once
// A fresh setup, as the catalogue shapes it: its default name and the client
// authentication it allows.

#include <string_view>

#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"

namespace workflows {

// A setup for `workflow`, not yet in any project: the trimmed name or the
// workflow's label, a new id, no overrides but a client authentication the
// workflow allows when the project's is not among them, created now.
model::Setup new_setup(std::string_view name, model::WorkflowId workflow, const model::ClientSettings& shared);

}  // namespace workflows
