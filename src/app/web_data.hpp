#pragma once
// Where the web view keeps what the page stores (its local storage) and its
// caches: directories of their own beside the program's data directory,
// never inside the data root, so the store's files stay the store's alone.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "files/app_paths.hpp"

namespace app {

struct WebDataDirs {
    std::filesystem::path data;   // "{user data dir}/{identifier}.webview"
    std::filesystem::path cache;  // "{user cache dir}/{identifier}.webview"
};

// The failure says why the user's directories are unknown.
error::Result<WebDataDirs, std::string> web_data_dirs(const files::UserEnvironment& env, std::string_view identifier);

}  // namespace app
