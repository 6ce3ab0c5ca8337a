/*
 * Puts one folder name under both the user's data and cache directories; the first lookup that
 * fails ends it with that error.
 */
#include "app/web_data.hpp"

namespace app {

error::Result<WebDataDirs, std::string> web_data_dirs(const files::UserEnvironment& env, std::string_view identifier) {
    auto data = files::user_data_dir(env);
    if (!data) return error::fail(data.error());
    auto cache = files::user_cache_dir(env);
    if (!cache) return error::fail(cache.error());
    std::string name = std::string(identifier) + ".webview";
    return WebDataDirs{*data / name, *cache / name};
}

}  // namespace app
