#pragma once
// Building blocks of projects and setups that import shares with the store's
// own operations (members of store::Store, projects.cpp): unique names. Ids
// come from model::new_id, fresh setups from the store's NewSetup.
//
// Names are trimmed of Unicode white space when set, made unique when a
// project or setup is created, duplicated or imported ("{} ({})" with 2, 3,
// ...), and never numbered on rename. Every project keeps at least one setup.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"

namespace store::projects {

inline constexpr std::string_view default_project_name = "New project";

// The longest name of a project or a setup, in characters (Unicode scalar
// values): what creation and renames accept and an import reads, so that a
// project always comes back from its own export.
inline constexpr std::size_t max_name_chars = 200;

// The trimmed name; refused above max_name_chars characters with "a {what}
// name is at most {} characters: this one has {}" (invalid_input).
error::AppResult<std::string_view> bounded_name(std::string_view name, std::string_view what);

// `name` when no name of the scope equals it byte for byte, else the first
// free "{name} ({n})" for n = 2, 3, ..., with `name` cut short where the
// variant would be longer than max_name_chars.
std::string unique_name(std::string_view name, const std::vector<std::string>& scope);

std::vector<std::string> project_names(const std::vector<model::Project>& projects);
std::vector<std::string> setup_names(const std::vector<model::Setup>& setups);

}  // namespace store::projects
