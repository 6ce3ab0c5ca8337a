#pragma once
// The file layer under the store: where the data root is, ids that may become
// path components, and the one way any file of the program is written, so that
// a reader (or the next start after a crash or power cut) sees either the old
// contents or the new ones, never a mixture.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app_paths.hpp"
#include "error/app_error.hpp"
#include "error/os_error.hpp"
#include "error/result.hpp"

namespace store::files {

// Overrides the desktop's data directory when set to a non-blank value.
inline constexpr std::string_view data_dir_variable = "QUORVELLE_DATA_DIR";

// The data root: QUORVELLE_DATA_DIR exactly as set when it is valid UTF-8 and
// not blank, else the desktop's data directory for the application. Creates
// nothing. Fails with "no app data directory: {}".
error::AppResult<std::filesystem::path> data_dir(const desktop::AppPaths& app);

// The data root, created with every missing parent.
error::AppResult<std::filesystem::path> storage_dir(const desktop::AppPaths& app);

// The id itself when it is 1 to 64 of A-Z, a-z, 0-9, "-" and "_", so that it is
// safe as a file or directory name; else not_found "no run with id {}".
error::AppResult<std::string> checked_id(std::string_view id);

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

// The whole file, opened close-on-exec.
error::Result<std::string, error::OsError> read_bytes(const std::filesystem::path& path);

}  // namespace store::files
