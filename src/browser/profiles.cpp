#include "browser/profiles.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "error/os_error.hpp"
#include "files/processes.hpp"
#include "files/read.hpp"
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

std::chrono::nanoseconds clock_now(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return since_epoch(now);
}

// The profiles this process made and has not removed yet, so that the end of
// the program can remove them. Never destroyed: the thread that ends the
// program on a signal may use it while the program exits.
struct OpenProfiles {
    std::mutex mutex;
    std::set<fs::path> made;
    bool ending = false;  // remove_open_profiles ran: no profile is made any more
};

OpenProfiles& open_profiles() {
    static OpenProfiles& shared = *new OpenProfiles;
    return shared;
}

// What /proc tells of a process, read once per sweep.
class Processes {
public:
    enum class Maker { Gone, MaybeRunning };

    // Whether the process with id `pid` can still be the one that made a
    // profile last modified at `modified` (realtime since the epoch): it is
    // gone when no process has that id, when the process has ended (a zombie
    // waiting for its parent), or when the process that has it now started
    // after that modification, so that the id was given anew.
    Maker maker(std::uint64_t pid, std::chrono::nanoseconds modified) const {
        if (!proc_readable_ || pid == 0) return Maker::MaybeRunning;
        // No process has an id beyond what pid_t holds.
        if (pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return Maker::Gone;
        auto stat = files::process_stat_fields(static_cast<pid_t>(pid));
        if (!stat) return stat.error().code == ENOENT ? Maker::Gone : Maker::MaybeRunning;
        const std::vector<std::string>& fields = *stat;
        if (fields.empty()) return Maker::MaybeRunning;
        if (fields[0] == "Z" || fields[0] == "X") return Maker::Gone;
        // Field 22, the start in clock ticks after boot, on the boot clock.
        std::uint64_t ticks = 0;
        if (fields.size() < 20 || !parse(fields[19], ticks)) return Maker::MaybeRunning;
        const long per_second = ::sysconf(_SC_CLK_TCK);
        if (per_second <= 0) return Maker::MaybeRunning;
        const auto started = boot_ + std::chrono::nanoseconds(ticks * (1'000'000'000 / per_second));
        // A tick's rounding and a second of clock adjustment spare.
        return started > modified + std::chrono::seconds(1) ? Maker::Gone : Maker::MaybeRunning;
    }

    // Whether a process that this user can see names a profile called
    // `name` as its browser profile. A process whose command line cannot be
    // read runs as another user, who cannot enter a profile private to us.
    bool uses_profile(const std::string& name) {
        if (!users_) users_ = profiles_in_use();
        return users_->contains(name);
    }

    static bool parse(std::string_view digits, std::uint64_t& out) {
        if (digits.empty()) return false;
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return failed == std::errc() && end == digits.data() + digits.size();
    }

private:
    // The last components of every "--user-data-dir=" argument of every process.
    static std::set<std::string> profiles_in_use() {
        std::set<std::string> names;
        for (const pid_t pid : files::process_ids()) {
            auto command = files::read_bytes(fs::path("/proc") / std::to_string(pid) / "cmdline");
            if (!command) continue;
            constexpr std::string_view flag = "--user-data-dir=";
            for (std::string_view rest = *command; !rest.empty();) {
                const auto end = rest.find('\0');
                const std::string_view argument = rest.substr(0, end);
                if (argument.starts_with(flag)) names.insert(fs::path(argument.substr(flag.size())).filename());
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
        return names;
    }

    const bool proc_readable_ = ::access("/proc/self/stat", R_OK) == 0;
    // The boot as realtime since the epoch.
    const std::chrono::nanoseconds boot_ = clock_now(CLOCK_REALTIME) - clock_now(CLOCK_BOOTTIME);
    std::optional<std::set<std::string>> users_;
};

// The id of the process that made a profile, from its name
// "quorvelle-browser-{pid}-{nanoseconds}"; nothing for another shape.
std::optional<std::uint64_t> maker_of(std::string_view name) {
    if (!name.starts_with(profile_prefix)) return std::nullopt;
    name.remove_prefix(profile_prefix.size());
    const auto dash = name.find('-');
    std::uint64_t pid = 0, nanoseconds = 0;
    if (dash == std::string_view::npos || !Processes::parse(name.substr(0, dash), pid) ||
        !Processes::parse(name.substr(dash + 1), nanoseconds) || pid > 0xFFFFFFFFu)
        return std::nullopt;
    return pid;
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
        auto& open = open_profiles();
        std::lock_guard lock(open.mutex);
        if (open.ending) return error::fail(error::Chain(error::os_error_text(ECANCELED)));
        if (::mkdir(profile.c_str(), 0700) == 0) {
            open.made.insert(profile);
            return profile;
        }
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

namespace {

// True once the profile is gone.
bool try_to_remove(const fs::path& profile) {
    for (int attempt = 1; attempt <= 10; ++attempt) {
        std::error_code failed;
        fs::remove_all(profile, failed);
        if (!failed) return true;
        struct stat status;
        if (::lstat(profile.c_str(), &status) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    return false;
}

}  // namespace

void remove_profile_dir(const fs::path& profile) {
    if (!try_to_remove(profile)) return;
    auto& open = open_profiles();
    std::lock_guard lock(open.mutex);
    open.made.erase(profile);
}

void remove_open_profiles() {
    auto& open = open_profiles();
    std::set<fs::path> left;
    {
        std::lock_guard lock(open.mutex);
        open.ending = true;
        left.swap(open.made);
    }
    for (const auto& profile : left) try_to_remove(profile);
}

std::uint64_t sweep_profiles(const fs::path& directory, std::chrono::nanoseconds age) {
    std::error_code failed;
    fs::directory_iterator entries(directory, failed);
    if (failed) return 0;
    const uid_t me = ::geteuid();
    std::uint64_t removed = 0;
    Processes processes;
    for (; entries != fs::directory_iterator(); entries.increment(failed)) {
        if (failed) break;
        const fs::path& entry = entries->path();
        const std::string name = text::utf8::clean(entry.filename().native());
        if (!name.starts_with(profile_prefix)) continue;
        struct stat status;
        if (::lstat(entry.c_str(), &status) != 0) continue;
        // Only our own directories: never a link's target, never another
        // user's files.
        if (!S_ISDIR(status.st_mode) || status.st_uid != me) continue;
        const auto now = clock_now(CLOCK_REALTIME);
        const auto modified = since_epoch(status.st_mtim);
        if (modified > now) continue;
        if (now - modified <= age) {
            // Young: removed only when its browser is provably gone. The
            // program ends its browser when it ends itself, so the browser
            // is gone once the profile's maker is; and no browser still
            // names the profile.
            const auto maker = maker_of(name);
            if (!maker || processes.maker(*maker, modified) != Processes::Maker::Gone) continue;
            if (processes.uses_profile(entry.filename())) continue;
        }
        std::error_code not_removed;
        fs::remove_all(entry, not_removed);
        if (!not_removed) ++removed;
    }
    return removed;
}

}  // namespace browser
