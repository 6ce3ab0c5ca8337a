/*
 * Lists the numeric entries of /proc and splits one process's stat line, read through read_bytes,
 * into fields. The two are separate looks at a changing system: a process listed by the first can
 * be gone when the second reads it.
 */
#include "files/processes.hpp"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "files/read.hpp"

namespace files {

namespace fs = std::filesystem;

std::vector<pid_t> process_ids() {
    std::vector<pid_t> ids;
    std::error_code failed;
    fs::directory_iterator entries("/proc", failed);
    for (; !failed && entries != fs::directory_iterator(); entries.increment(failed)) {
        const std::string name = entries->path().filename();
        pid_t id = 0;
        const auto [end, wrong] = std::from_chars(name.data(), name.data() + name.size(), id);
        // from_chars stops at the first character that is no digit and accepts a minus sign, so
        // "12ab" would pass as 12 without the end check.
        if (wrong == std::errc() && end == name.data() + name.size() && !name.empty() && name[0] != '-')
            ids.push_back(id);
    }
    return ids;
}

error::Result<std::vector<std::string>, error::OsError> process_stat_fields(pid_t pid) {
    auto stat = read_bytes(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!stat) return error::fail(stat.error());
    std::vector<std::string> fields;
    const std::string_view text = *stat;
    // The last ") " ends the name, which may contain one itself: "7 (a) b) S 1" leaves "S 1".
    const auto close = text.rfind(") ");
    if (close == std::string_view::npos) return fields;
    for (std::string_view rest = text.substr(close + 2); !rest.empty();) {
        const auto space = rest.find_first_of(" \n");
        // An empty piece between two separators is no field.
        if (space != 0) fields.emplace_back(rest.substr(0, space));
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return fields;
}

}  // namespace files
