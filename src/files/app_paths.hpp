#pragma once
// Where the desktop keeps this application's per-user data: the path service
// that the window shell hands to the store. No GTK here: the lookup follows the
// freedesktop base-directory rules itself.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace files {

// Reverse-domain name of the application; it names its per-user data directory.
inline constexpr std::string_view app_identifier = "io.github.quorvelle";

// What a directory lookup reads from the process. Tests give their own.
struct UserEnvironment {
    // The raw bytes of an environment variable, or nothing when it is unset.
    std::function<std::optional<std::string>(const std::string& name)> variable;
    // The account's home directory from the user database, or nothing.
    std::function<std::optional<std::string>()> account_home;

    static UserEnvironment of_process();
};

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, with the
// home from the user database when HOME is unset or empty; or why there is none.
error::Result<std::filesystem::path, std::string> user_data_dir(const UserEnvironment& env);

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache, with the
// same home lookup as the data directory's.
error::Result<std::filesystem::path, std::string> user_cache_dir(const UserEnvironment& env);

class AppPaths {
public:
    explicit AppPaths(std::string identifier = std::string(app_identifier),
                      UserEnvironment env = UserEnvironment::of_process());

    const std::string& identifier() const { return identifier_; }
    const UserEnvironment& environment() const { return env_; }

    // The user's data directory joined with the identifier; nothing is created.
    error::Result<std::filesystem::path, std::string> app_data_dir() const;

private:
    std::string identifier_;
    UserEnvironment env_;
};

}  // namespace files
