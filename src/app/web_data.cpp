#include "app/web_data.hpp"

namespace app {

namespace {

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache, with the
// same home lookup as the data directory's.
error::Result<std::filesystem::path, std::string> user_cache_dir(const desktop::UserEnvironment& env) {
    if (auto xdg = env.variable("XDG_CACHE_HOME"); xdg && xdg->starts_with('/')) return std::filesystem::path(*xdg);
    auto home = env.variable("HOME");
    if (!home || home->empty()) home = env.account_home();
    if (!home || home->empty()) return error::fail(std::string("the home directory is unknown"));
    return std::filesystem::path(*home) / ".cache";
}

}  // namespace

error::Result<WebDataDirs, std::string> web_data_dirs(const desktop::UserEnvironment& env,
                                                      std::string_view identifier) {
    auto data = desktop::user_data_dir(env);
    if (!data) return error::fail(data.error());
    auto cache = user_cache_dir(env);
    if (!cache) return error::fail(cache.error());
    std::string name = std::string(identifier) + ".webview";
    return WebDataDirs{*data / name, *cache / name};
}

}  // namespace app
