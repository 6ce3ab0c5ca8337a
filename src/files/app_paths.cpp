/*
 * Works out the user's data and cache directories and the application's own directory under the
 * former. Lookups go through a UserEnvironment, whose two functions read the process environment
 * and the account database by default. The paths are only computed here; nothing is created on
 * disk.
 */
#include "files/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace files {

namespace {

// An unset variable gives nullopt, a variable set to nothing an empty string; user_base_dir treats
// both as no home.
std::optional<std::string> process_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> passwd_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest, hence the starting size of 1024.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small, so it is doubled and the call repeated. Any other
        // outcome ends the loop, with found null if there is no entry.
        if (rc != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::string(found->pw_dir);
}

// $`variable` when it is an absolute path, else `in_home` under the home.
error::Result<std::filesystem::path, std::string> user_base_dir(const UserEnvironment& env, const std::string& variable,
                                                                const std::filesystem::path& in_home) {
    // A relative value is ignored. With XDG_DATA_HOME=/data the result is /data; with it unset and
    // HOME=/home/u, it is /home/u/.local/share.
    if (auto xdg = env.variable(variable); xdg && xdg->starts_with('/')) return std::filesystem::path(*xdg);
    auto home = env.variable("HOME");
    if (!home || home->empty()) home = env.account_home();
    if (!home || home->empty()) return error::fail(std::string("the home directory is unknown"));
    return std::filesystem::path(*home) / in_home;
}

}  // namespace

UserEnvironment UserEnvironment::of_process() { return {process_variable, passwd_home}; }

error::Result<std::filesystem::path, std::string> user_data_dir(const UserEnvironment& env) {
    return user_base_dir(env, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

error::Result<std::filesystem::path, std::string> user_cache_dir(const UserEnvironment& env) {
    return user_base_dir(env, "XDG_CACHE_HOME", ".cache");
}

AppPaths::AppPaths(std::string identifier, UserEnvironment env)
    : identifier_(std::move(identifier)), env_(std::move(env)) {}

error::Result<std::filesystem::path, std::string> AppPaths::app_data_dir() const {
    auto base = user_data_dir(env_);
    if (!base) return error::fail(base.error());
    return *base / identifier_;
}

}  // namespace files
