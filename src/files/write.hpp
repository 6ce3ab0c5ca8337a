#pragma once
// The one way any file of the program is written, so that a reader (or the
// next start after a crash or power cut) sees either the old contents or the
// new ones, never a mixture; and the creation of the directories it goes in.

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "error/result.hpp"

namespace files {

// Creates `dir` and every missing parent (mode 0777 less the umask), syncing
// the directory above each one it creates. An existing directory is no error.
// Fails with "could not create {dir}: {system error}".
error::AppResult<error::Unit> create_dirs(const std::filesystem::path& dir);

// The sibling ".<name>.tmp" through which `target` is written ("." as the
// directory for a bare name), or nothing when the target has no usable name.
std::optional<std::filesystem::path> temporary_path(const std::filesystem::path& target);

// Writes `bytes` to a temporary sibling, syncs it, renames it over `target`
// (five attempts, 20..100 ms apart) and syncs the directory. On failure the
// target keeps its previous contents and the temporary file is removed; a
// temporary file left by a crash is reused. Blocks for up to 300 ms of retry
// sleeps, and while another write of the same target is under way. Every
// failure has code "failed": "could not create|write|flush {temporary}: {}",
// "could not rename {temporary} to {target}: {}", "{target} has no file name",
// and "could not flush {directory}: {}" when the rename is done but its
// directory cannot be synced.
error::AppResult<error::Unit> atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes);

}  // namespace files
