#pragma once
// The store's own file services: where the data root is and ids that may
// become path components. Every file of the store is written through
// files::atomic_write_bytes, which the store's callers know under this
// module's name too.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "error/result.hpp"
#include "files/app_paths.hpp"
#include "files/write.hpp"

namespace store::files {

using ::files::atomic_write_bytes;

// Overrides the desktop's data directory when set to a non-blank value.
inline constexpr std::string_view data_dir_variable = "QUORVELLE_DATA_DIR";

// The data root: QUORVELLE_DATA_DIR exactly as set when it is valid UTF-8 and
// not blank, else the desktop's data directory for the application. Creates
// nothing. Fails with "no app data directory: {}".
error::AppResult<std::filesystem::path> data_dir(const ::files::AppPaths& app);

// The data root, created with every missing parent.
error::AppResult<std::filesystem::path> storage_dir(const ::files::AppPaths& app);

// The id itself when it is 1 to 64 of A-Z, a-z, 0-9, "-" and "_", so that it is
// safe as a file or directory name; else not_found "no run with id {}" (the
// same words for a project id).
error::AppResult<std::string> checked_id(std::string_view id);

}  // namespace store::files
