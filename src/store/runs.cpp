// The run operations of the store: numbering and writing new runs, writing
// every state of a live run, reading runs back, listing and deleting them, and the browser
// events files beside them.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "error/os_error.hpp"
#include "error/try.hpp"
#include "files/write.hpp"
#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "store/files.hpp"
#include "store/layout.hpp"
#include "store/runs.hpp"
#include "store/store.hpp"

namespace store {

namespace fs = std::filesystem;
using error::AppError;
using error::ErrorCode;
using error::Unit;

namespace {

AppError no_run(std::string_view id) { return AppError::not_found("no run with id " + std::string(id)); }

// Collects every name before delete_run unlinks anything, so the directory is not changed while it
// is being walked. A directory that cannot be opened gives an empty list.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        names.push_back(it->path().filename().native());
    }
    return names;
}

}  // namespace

error::AppResult<model::Run> Store::create_run(std::string_view setup_id, const RunBuilder& build) {
    auto found = find_setup(setup_id);
    if (!found) return error::fail(no_setup(setup_id));
    const model::Project& project = *found->project;
    model::Setup& setup = found->project->setups[found->setup];
    // The counter is raised before use, so 4294967295 is the last number given; one more would
    // wrap to 0 and start repeating numbers.
    if (setup.next_run_number == std::numeric_limits<std::uint32_t>::max())
        return error::fail(
            AppError::invalid("setup " + setup.id + " has used every run number: duplicate it to start new runs"));

    // Spent before the run exists: a failed start skips the number.
    const std::uint32_t number = ++setup.next_run_number;
    // A failed save returns before `build` is called, with the counter already raised in memory:
    // from 4, the failed try spends 5 and the next one takes 6.
    TRY(save());

    model::Run run = build(project, setup, number);
    TRY(put_run(run));
    return run;
}

// Memory is touched only after the file is written, so every early return leaves index_ and live_
// as they were. The file gets the masked form while live_ keeps the run unmasked.
error::AppResult<Unit> Store::put_run(model::Run run) {
    run.live = true;
    run.schema_version = schema_version;
    auto dir = run_dir(run.project_id);
    if (!dir) return error::fail(files::checked_id(run.project_id).error());
    if (auto made = ::files::create_dirs(*dir); !made) return made;
    const std::string bytes = json::to_pretty(mask::for_disk(run));
    if (auto id = files::checked_id(run.id); !id) return error::fail(id.error());
    if (auto written = files::atomic_write_bytes(*dir / layout::run_file_name(run.id), bytes); !written) return written;
    index_.insert_or_assign(run.id, Indexed{run.project_id, model::RunSummary::of(run)});
    // Copied because the run, and its id with it, is moved from in the next call. The index entry
    // above is made first for the same reason.
    std::string id = run.id;
    live_.insert_or_assign(std::move(id), std::move(run));
    return Unit{};
}

error::AppResult<model::Run> Store::run(std::string_view id) const {
    if (auto checked = files::checked_id(id); !checked) return error::fail(checked.error());
    const std::string key(id);
    // A live run wins over its file, which holds only the masked form.
    if (auto live = live_.find(key); live != live_.end()) return live->second;
    auto indexed = index_.find(key);
    if (indexed == index_.end()) return error::fail(no_run(id));
    auto dir = run_dir(indexed->second.project_id);
    if (!dir) return error::fail(no_run(id));
    return read_run_file(*dir / layout::run_file_name(id));
}

error::AppResult<model::Run> Store::live_run(std::string_view id) const {
    auto found = run(id);
    if (!found) return found;
    // put_run sets the flag and read_run clears it, so it tells a run held in memory from one read
    // back.
    if (!found->live) return error::fail(AppError{ErrorCode::NotLive, std::string(runs::not_live_message)});
    return found;
}

error::AppResult<std::vector<model::RunSummary>> Store::list_runs(std::string_view setup_id) const {
    // Tells an unknown setup, which is an error, from one without runs, which gives an empty list.
    if (auto found = setup(setup_id); !found) return error::fail(found.error());
    std::vector<model::RunSummary> summaries;
    for (const auto& [id, indexed] : index_)
        if (indexed.summary.setup_id == setup_id) summaries.push_back(indexed.summary);
    // index_ is a hash map with no useful order, so the order of the result comes from this sort
    // alone.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const model::RunSummary& a, const model::RunSummary& b) { return a.number > b.number; });
    return summaries;
}

error::AppResult<Unit> Store::delete_run(std::string_view id) {
    if (auto checked = files::checked_id(id); !checked) return error::fail(checked.error());
    auto indexed = index_.find(std::string(id));
    if (indexed == index_.end()) return error::fail(no_run(id));
    // Copied out because the erase destroys the entry it belongs to.
    const std::string project_id = indexed->second.project_id;
    index_.erase(indexed);
    live_.erase(std::string(id));

    auto dir = run_dir(project_id);
    if (!dir) return Unit{};
    for (const auto& name : entry_names(*dir)) {
        // The project's other runs share this directory, so their files are passed over.
        if (!layout::belongs_to_run(name, id)) continue;
        if (::unlink((*dir / name).c_str()) != 0) return error::fail(AppError::failed(error::os_error_text(errno)));
    }
    return Unit{};
}

error::AppResult<Unit> Store::put_raw_events(const model::Run& run, model::StepKey step,
                                             const std::vector<nlohmann::json>& events) {
    auto dir = run_dir(run.project_id);
    if (!dir) return error::fail(files::checked_id(run.project_id).error());
    if (auto made = ::files::create_dirs(*dir); !made) return made;
    // The events go out as one masked JSON array. The file name holds just run and step, so a
    // second call for the same step replaces the first file.
    const std::string bytes = json::to_compact(mask::mask(nlohmann::json(events)));
    if (auto id = files::checked_id(run.id); !id) return error::fail(id.error());
    return files::atomic_write_bytes(*dir / layout::events_file_name(run.id, step), bytes);
}

// Works on memory only and writes no file. Each cookie stays in its hop's list and loses just its
// value.
void Store::strip_cookie_values() {
    for (auto& [id, run] : live_)
        for (auto& step : run.steps)
            for (auto& hop : step.hops) {
                for (auto& cookie : hop.cookies_sent) cookie.value.reset();
                for (auto& cookie : hop.cookies_set) cookie.value.reset();
            }
}

}  // namespace store
