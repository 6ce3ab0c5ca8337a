#pragma once
// The browser's throw-away profile directories: named
// "quorvelle-browser-{pid}-{nanoseconds}" in the system temporary directory,
// private to the user who made them, removed after use and, when left
// behind, by the start-up sweep once they are old.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser {

inline constexpr std::string_view profile_prefix = "quorvelle-browser-";
// The file in a profile in which the browser tells its DevTools endpoint.
inline constexpr std::string_view port_file_name = "DevToolsActivePort";

// Profiles older than this are left over from earlier runs: the start-up
// sweep removes them, and younger ones whose browser is provably gone.
inline constexpr std::chrono::hours stale_profile_age{24};

// TMPDIR when set (and not empty), else /tmp.
std::filesystem::path temp_dir();

// "quorvelle-browser-{pid}-{nanoseconds}".
std::string profile_name(std::uint32_t pid, std::uint64_t nanoseconds);

// Creates a new profile directory under `parent` (made first when missing),
// readable by this user only. An existing entry of the same name is never
// reused: the name is taken again with a later time. The failure is the
// system error, or the clock's when it is before the epoch.
error::Result<std::filesystem::path, error::Chain> create_profile_dir(const std::filesystem::path& parent);

// The WebSocket URL that a port file's text tells: "ws://127.0.0.1:{port}{path}"
// from its first two lines (each trimmed), when the first is a port number
// and the second a browser endpoint's path; nothing while the file is not
// complete yet.
std::optional<std::string> devtools_url(std::string_view port_file);

// Removes a profile with everything in it, trying up to ten times with
// growing pauses (100 ms, 200 ms, ... 1 s) while it resists; then gives up
// silently. Blocks the calling thread.
void remove_profile_dir(const std::filesystem::path& profile);

// For the end of the program, once its browsers have ended: removes every
// profile that this process made and has not removed yet; no profile is made
// afterwards (create_profile_dir fails with ECANCELED's text). Blocks.
void remove_open_profiles();

// Removes the profile directories directly under `directory` whose browser
// is gone: only directories (a symbolic link is never followed) owned by
// this user whose names begin with `profile_prefix`, modified no later than
// now, and either older than `age` or provably left behind: the process
// whose id the name holds has ended (no process has that id, or the one
// that has it started after the profile was last modified), and no process
// that this user can see names the profile as its "--user-data-dir". Gives
// how many it removed.
std::uint64_t sweep_profiles(const std::filesystem::path& directory, std::chrono::nanoseconds age);

}  // namespace browser
