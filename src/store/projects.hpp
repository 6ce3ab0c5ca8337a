#pragma once
// Building blocks of projects and setups that import shares with the store's
// own operations (members of store::Store, projects.cpp): ids, unique names
// and fresh setups.
//
// Names are trimmed of Unicode white space when set, made unique when a
// project or setup is created, duplicated or imported ("{} ({})" with 2, 3,
// ...), and never numbered on rename. Every project keeps at least one setup.

#include <string>
#include <string_view>
#include <vector>

#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"

namespace store::projects {

inline constexpr std::string_view default_project_name = "New project";

// 9 random bytes in URL-safe Base64: 12 characters.
std::string new_id();

// `name` when no name of the scope equals it byte for byte, else the first
// free "{name} ({n})" for n = 2, 3, ...
std::string unique_name(std::string_view name, const std::vector<std::string>& scope);

// A setup for `workflow`, not yet in any project: the trimmed name or the
// workflow's label, a new id, no overrides but a client authentication the
// workflow allows when the project's is not among them, created now.
model::Setup new_setup(std::string_view name, model::WorkflowId workflow, const model::ClientSettings& shared);

std::vector<std::string> project_names(const std::vector<model::Project>& projects);
std::vector<std::string> setup_names(const std::vector<model::Setup>& setups);

}  // namespace store::projects
