// Projects and setups: found by id, created, renamed, duplicated, changed and
// deleted. Each change is made in memory first and then the whole list is
// saved; a failed save is returned while the change stays in memory.

#include "store/projects.hpp"

#include <algorithm>
#include <system_error>

#include "error/os_error.hpp"
#include "error/try.hpp"
#include "model/clock.hpp"
#include "model/ids.hpp"
#include "settings/settings.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "text/quote.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace store {

namespace projects {

// Length is judged after trimming, so surrounding white space does not count against the limit. A
// blank name passes as an empty view: create_project puts the default in its place, while the
// renames refuse it. The result is a view, not a copy.
error::AppResult<std::string_view> bounded_name(std::string_view name, std::string_view what) {
    std::string_view trimmed = text::trim(name);
    const std::size_t length = text::utf8::char_count(trimmed);
    if (length > max_name_chars) {
        return error::fail(error::AppError::invalid("a " + std::string(what) + " name is at most " +
                                                    std::to_string(max_name_chars) + " characters: this one has " +
                                                    std::to_string(length)));
    }
    return trimmed;
}

// The name is taken as plain text, so one that already ends in a number gets a second: when "A
// (2)" is taken it becomes "A (2) (2)". The loop ends because the scope is finite and each n gives
// a different candidate.
std::string unique_name(std::string_view name, const std::vector<std::string>& scope) {
    auto taken = [&](std::string_view candidate) {
        return std::find(scope.begin(), scope.end(), candidate) != scope.end();
    };
    if (!taken(name)) return std::string(name);
    const std::size_t length = text::utf8::char_count(name);
    for (std::uint64_t n = 2;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // The suffix is ASCII, so its bytes count as characters. A 200 character name with " (2)"
        // keeps 196 and comes to 200 again; at n = 10 the suffix takes 5 and the name keeps 195.
        const std::size_t room = max_name_chars > suffix.size() ? max_name_chars - suffix.size() : 0;
        std::string candidate(length > room ? text::utf8::first_chars(name, room) : name);
        candidate += suffix;
        if (!taken(candidate)) return candidate;
    }
}

std::vector<std::string> project_names(const std::vector<model::Project>& projects) {
    std::vector<std::string> names;
    names.reserve(projects.size());
    for (const auto& project : projects) names.push_back(project.name);
    return names;
}

std::vector<std::string> setup_names(const std::vector<model::Setup>& setups) {
    std::vector<std::string> names;
    names.reserve(setups.size());
    for (const auto& setup : setups) names.push_back(setup.name);
    return names;
}

}  // namespace projects

using error::AppError;
using error::ErrorCode;

namespace {

AppError needs_name(std::string_view what) { return AppError::invalid("a " + std::string(what) + " needs a name"); }

}  // namespace

// `project` must be an element of projects_: save writes that list and not the argument, so a
// change made to some other copy would be returned without reaching the disk.
error::AppResult<model::Project> Store::saved_copy(const model::Project& project) const {
    if (auto saved = save(); !saved) return error::fail(saved.error());
    return project;
}

error::AppResult<model::Project> Store::create_project(std::string_view name) {
    const std::string_view trimmed = TRY(projects::bounded_name(name, "project"));
    std::string unique = projects::unique_name(trimmed.empty() ? projects::default_project_name : trimmed,
                                               projects::project_names(projects_));
    model::Project project;
    project.id = model::new_id();
    project.name = std::move(unique);
    project.settings = settings::initial();
    // Needs project.settings filled in above, since the maker is handed them. This first setup
    // establishes the rule that delete_setup keeps: no project without one.
    project.setups.push_back(new_setup_("", model::WorkflowId::AuthorizationCode, project.settings));
    project.created_at = model::now_ms();
    projects_.push_back(std::move(project));
    return saved_copy(projects_.back());
}

error::AppResult<model::Project> Store::create_setup(std::string_view project_id, std::string_view name,
                                                     model::WorkflowId workflow) {
    model::Project* project = find_project(project_id);
    if (!project) return error::fail(no_project(project_id));
    TRY(projects::bounded_name(name, "setup"));
    model::Setup setup = new_setup_(name, workflow, project->settings);
    // Made unique from the name the maker gave, which need not be the argument, and before the
    // setup joins the list, where it would collide with itself.
    setup.name = projects::unique_name(setup.name, projects::setup_names(project->setups));
    project->setups.push_back(std::move(setup));
    return saved_copy(*project);
}

error::AppResult<model::Project> Store::rename_project(std::string_view project_id, std::string_view name) {
    // The name is checked before the id is looked up, so a bad name is what gets reported when
    // both are wrong.
    const std::string_view trimmed = TRY(projects::bounded_name(name, "project"));
    if (trimmed.empty()) return error::fail(needs_name("project"));
    model::Project* project = find_project(project_id);
    if (!project) return error::fail(no_project(project_id));
    project->name = std::string(trimmed);
    return saved_copy(*project);
}

error::AppResult<model::Project> Store::rename_setup(std::string_view setup_id, std::string_view name) {
    const std::string_view trimmed = TRY(projects::bounded_name(name, "setup"));
    if (trimmed.empty()) return error::fail(needs_name("setup"));
    auto found = find_setup(setup_id);
    if (!found) return error::fail(no_setup(setup_id));
    found->project->setups[found->setup].name = std::string(trimmed);
    return saved_copy(*found->project);
}

// Only the fields assigned here are carried over. next_run_number is not, so the copy counts its
// own runs, which is why create_run can advise duplicating a setup whose numbers are used up.
error::AppResult<model::Project> Store::duplicate_setup(std::string_view setup_id) {
    auto found = find_setup(setup_id);
    if (!found) return error::fail(no_setup(setup_id));
    auto& setups = found->project->setups;
    const model::Setup& source = setups[found->setup];
    model::Setup copy;
    copy.id = model::new_id();
    copy.name = projects::unique_name(source.name, projects::setup_names(setups));
    copy.workflow = source.workflow;
    copy.overrides = source.overrides;
    copy.ignore_validation = source.ignore_validation;
    copy.created_at = model::now_ms();
    // Placed right after the source: a setup at index 1 gets its copy at 2. Inserting may
    // reallocate the vector, so `source` must not be read from here on.
    setups.insert(setups.begin() + static_cast<std::ptrdiff_t>(found->setup) + 1, std::move(copy));
    return saved_copy(*found->project);
}

error::AppResult<model::Project> Store::delete_setup(std::string_view setup_id) {
    auto found = find_setup(setup_id);
    if (!found) return error::fail(no_setup(setup_id));
    if (found->project->setups.size() == 1)
        return error::fail(AppError::invalid("a project keeps at least one setup: delete the project instead"));
    auto runs = list_runs(setup_id);
    if (!runs) return error::fail(runs.error());
    // list_runs returned copies, so delete_run can erase from index_ during the loop. Runs go
    // before the setup: a failure stops here with the setup still listed, though runs already
    // deleted stay gone.
    for (const auto& summary : *runs)
        if (auto deleted = delete_run(summary.id); !deleted) return error::fail(deleted.error());
    // Deleting runs touches neither list: the setup is still where it was found.
    auto& setups = found->project->setups;
    setups.erase(setups.begin() + static_cast<std::ptrdiff_t>(found->setup));
    return saved_copy(*found->project);
}

error::AppResult<std::vector<std::string>> Store::delete_project(std::string_view project_id) {
    auto at = std::find_if(projects_.begin(), projects_.end(),
                           [&](const model::Project& project) { return project.id == project_id; });
    if (at == projects_.end()) return error::fail(no_project(project_id));
    std::vector<std::string> ids{at->id};
    for (const auto& setup : at->setups) ids.push_back(setup.id);
    // An own copy, because the filters below run after the project is destroyed and `project_id`
    // might be a view into it.
    const std::string id = at->id;
    projects_.erase(at);
    std::erase_if(live_, [&](const auto& entry) { return entry.second.project_id == id; });
    std::erase_if(index_, [&](const auto& entry) { return entry.second.project_id == id; });

    // An id that fails checked_id yields no directory, so remove_all never gets a path built from
    // it. A project without a run directory is no error either: remove_all then just removes
    // nothing.
    if (auto dir = run_dir(id)) {
        std::error_code error;
        std::filesystem::remove_all(*dir, error);
        if (error)
            return error::fail(AppError::failed("could not remove " + text::quoted_form(*dir) + ": " +
                                                error::os_error_text(error.value())));
    }
    if (auto saved = save(); !saved) return error::fail(saved.error());
    return ids;
}

error::AppResult<model::Project> Store::update_settings(std::string_view project_id, model::ClientSettings shared) {
    shared = settings::with_ids(std::move(shared), model::new_id);
    model::Project* project = find_project(project_id);
    if (!project) return error::fail(no_project(project_id));
    // Pruned against the new settings with their ids already filled in, the same value that is
    // stored afterwards. `shared` is moved only once every setup has been pruned with it.
    for (auto& setup : project->setups) setup.overrides = settings::pruned(std::move(setup.overrides), shared);
    project->settings = std::move(shared);
    return saved_copy(*project);
}

error::AppResult<model::Project> Store::update_setup(std::string_view setup_id, const SetupChange& change) {
    auto found = find_setup(setup_id);
    if (!found) return error::fail(no_setup(setup_id));
    change(found->project->setups[found->setup]);
    return saved_copy(*found->project);
}

error::AppResult<model::Project> Store::update_project(std::string_view project_id, const ProjectChange& change) {
    model::Project* project = find_project(project_id);
    if (!project) return error::fail(no_project(project_id));
    // The callback must not add or remove projects: `project` points into projects_ and is used
    // again below.
    change(*project);
    return saved_copy(*project);
}

}  // namespace store
