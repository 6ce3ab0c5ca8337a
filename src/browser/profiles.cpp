#include "browser/profiles.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "error/os_error.hpp"
#include "text/lines.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace browser {

namespace {

namespace fs = std::filesystem;

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_port(std::string_view text) {
    if (!is_digits(text) || text.size() > 5) return false;
    const int port = std::atoi(std::string(text).c_str());
    return port > 0 && port <= 65535;
}

bool is_endpoint_path(std::string_view text) {
    constexpr std::string_view start = "/devtools/browser/";
    if (!text.starts_with(start) || text.size() == start.size()) return false;
    for (char c : text.substr(start.size())) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (!unreserved) return false;
    }
    return true;
}

std::chrono::nanoseconds since_epoch(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

fs::path temp_dir() {
    const char* set = std::getenv("TMPDIR");
    if (set && *set) return fs::path(set);
    return "/tmp";
}

std::string profile_name(std::uint32_t pid, std::uint64_t nanoseconds) {
    return std::string(profile_prefix) + std::to_string(pid) + "-" + std::to_string(nanoseconds);
}

error::Result<fs::path, error::Chain> create_profile_dir(const fs::path& parent) {
    std::error_code failed;
    fs::create_directories(parent, failed);
    if (failed) return error::fail(error::Chain(error::os_error_text(failed.value())));
    // A name already taken (by another process of the same id, or by
    // someone who placed it in our way) is never entered: another instant
    // gives another name.
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        if (now.count() < 0) return error::fail(error::Chain("second time provided was later than self"));
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        fs::path profile =
            parent / profile_name(static_cast<std::uint32_t>(::getpid()), static_cast<std::uint64_t>(nanoseconds));
        if (::mkdir(profile.c_str(), 0700) == 0) return profile;
        last_error = errno;
        if (last_error != EEXIST) break;
    }
    return error::fail(error::Chain(error::os_error_text(last_error)));
}

std::optional<std::string> devtools_url(std::string_view port_file) {
    const auto lines = text::lines_of(port_file);
    if (lines.size() < 2) return std::nullopt;
    const auto port = text::trim(lines[0]);
    const auto path = text::trim(lines[1]);
    if (!is_port(port) || !is_endpoint_path(path)) return std::nullopt;
    return "ws://127.0.0.1:" + std::string(port) + std::string(path);
}

void remove_profile_dir(const fs::path& profile) {
    for (int attempt = 1; attempt <= 10; ++attempt) {
        std::error_code failed;
        fs::remove_all(profile, failed);
        if (!failed) return;
        struct stat status;
        if (::lstat(profile.c_str(), &status) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
}

std::uint64_t sweep_profiles(const fs::path& directory, std::chrono::nanoseconds age) {
    std::error_code failed;
    fs::directory_iterator entries(directory, failed);
    if (failed) return 0;
    const uid_t me = ::geteuid();
    std::uint64_t removed = 0;
    for (; entries != fs::directory_iterator(); entries.increment(failed)) {
        if (failed) break;
        const fs::path& entry = entries->path();
        if (!text::utf8::clean(entry.filename().native()).starts_with(profile_prefix)) continue;
        struct stat status;
        if (::lstat(entry.c_str(), &status) != 0) continue;
        // Only our own directories: never a link's target, never another
        // user's files.
        if (!S_ISDIR(status.st_mode) || status.st_uid != me) continue;
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto modified = since_epoch(status.st_mtim);
        if (modified > since_epoch(now) || since_epoch(now) - modified <= age) continue;
        std::error_code not_removed;
        fs::remove_all(entry, not_removed);
        if (!not_removed) ++removed;
    }
    return removed;
}

}  // namespace browser
