#pragma once
// The one persistence object: the data root, every project with its setups
// (in memory, written whole to projects.json after each change), the full runs
// started in this process, and an index of every run on disk.
//
// The files under the data root are named in store/layout.hpp.
//
// The store keeps and writes what the engine builds: a new run comes from a
// builder that the caller hands to create_run, and a new setup from the
// maker given at open (workflows::new_setup in the program).
//
// Opening changes no file. Every change is made in memory first and then
// written; when the write fails the change stays in memory (a run keeps its
// previous state) and the error is returned. There is no close: nothing waits
// to be flushed. Not thread-safe: the application state guards it with a lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "error/result.hpp"
#include "json/codec.hpp"
#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/project.hpp"
#include "model/run.hpp"
#include "model/run_summary.hpp"

namespace store {

inline constexpr std::uint32_t schema_version = 3;

// What the index knows of a run on disk.
struct Indexed {
    std::string project_id;  // whose run directory holds the run file
    model::RunSummary summary;

    friend bool operator==(const Indexed&, const Indexed&) = default;
};

// The record of projects.json; both keys are required when read.
struct Contents {
    std::uint32_t schema_version = store::schema_version;
    std::vector<model::Project> projects;
};

// The first look at projects.json: only its version, any other key ignored.
struct Version {
    std::optional<std::uint32_t> schema_version;
};

class Store {
public:
    using SetupChange = std::function<void(model::Setup&)>;
    using ProjectChange = std::function<void(model::Project&)>;
    // A new setup: its name as given, its workflow, the project's settings.
    using NewSetup = std::function<model::Setup(std::string_view name, model::WorkflowId workflow,
                                                const model::ClientSettings& shared)>;
    // A new run of a setup of a project, with the number it was given.
    using RunBuilder =
        std::function<model::Run(const model::Project& project, const model::Setup& setup, std::uint32_t number)>;

    // ---- lifecycle and projects.json (store.cpp)

    // Reads projects.json (a missing file is an empty store) and indexes the
    // run files of every project. Fails with "failed" on an unreadable,
    // corrupt or foreign projects.json; run files that do not read are
    // skipped. Never writes, moves or deletes a file. `new_setup` makes the
    // setups of new and imported projects and of create_setup.
    static error::AppResult<Store> open(const std::filesystem::path& root, NewSetup new_setup);

    // Writes every project to projects.json. Changes nothing in memory.
    error::AppResult<error::Unit> save() const;

    // One run file, marked not live: "could not read {}: {}", "{} is not a
    // run: {}", "{} is in another format".
    static error::AppResult<model::Run> read_run_file(const std::filesystem::path& path);

    // The run files of a project's run directory, in listing order: names
    // ending in ".json" but not ".events.json" and not beginning with ".".
    // A missing or unlistable directory has none.
    static std::vector<std::filesystem::path> run_files(const std::filesystem::path& dir);

    // Copies; not_found "no project with id {}" / "no setup with id {}".
    error::AppResult<model::Project> project(std::string_view id) const;
    error::AppResult<std::pair<model::Project, model::Setup>> setup(std::string_view id) const;

    const std::filesystem::path& root() const { return root_; }
    const std::vector<model::Project>& projects() const { return projects_; }
    const std::unordered_map<std::string, model::Run>& live() const { return live_; }
    const std::unordered_map<std::string, Indexed>& index() const { return index_; }

    // root/runs/<project id>, or nothing for an id that must not name a directory.
    std::optional<std::filesystem::path> run_dir(std::string_view project_id) const;

    // ---- runs (runs.cpp)

    // Raises the setup's run counter and saves before the run exists, so a
    // failed start skips a number instead of giving it twice; then the run
    // that `build` makes with that number is written once, like put_run.
    error::AppResult<model::Run> create_run(std::string_view setup_id, const RunBuilder& build);
    // Writes the run's masked file, then takes the run as its latest state.
    // On failure memory keeps the previous state.
    error::AppResult<error::Unit> put_run(model::Run run);
    // The live run, or the run read back from disk (not live).
    error::AppResult<model::Run> run(std::string_view id) const;
    // Only a live run: a run read back from disk fails with "not_live".
    error::AppResult<model::Run> live_run(std::string_view id) const;
    // The setup's runs, highest number first.
    error::AppResult<std::vector<model::RunSummary>> list_runs(std::string_view setup_id) const;
    // Forgets the run and deletes its run file and browser events files.
    error::AppResult<error::Unit> delete_run(std::string_view id);
    // Writes a step's recorded browser events, masked, beside the run file.
    error::AppResult<error::Unit> put_raw_events(const model::Run& run, model::StepKey step,
                                                 const std::vector<nlohmann::json>& events);
    // Drops the cookie values that live runs hold in memory.
    void strip_cookie_values();

    // ---- projects and setups (projects.cpp)

    error::AppResult<model::Project> create_project(std::string_view name);
    error::AppResult<model::Project> create_setup(std::string_view project_id, std::string_view name,
                                                  model::WorkflowId workflow);
    error::AppResult<model::Project> rename_project(std::string_view project_id, std::string_view name);
    error::AppResult<model::Project> rename_setup(std::string_view setup_id, std::string_view name);
    error::AppResult<model::Project> duplicate_setup(std::string_view setup_id);
    error::AppResult<model::Project> delete_setup(std::string_view setup_id);
    // The project id, then its setups' ids: the secrets to forget.
    error::AppResult<std::vector<std::string>> delete_project(std::string_view project_id);
    error::AppResult<model::Project> update_settings(std::string_view project_id, model::ClientSettings settings);
    error::AppResult<model::Project> update_setup(std::string_view setup_id, const SetupChange& change);
    error::AppResult<model::Project> update_project(std::string_view project_id, const ProjectChange& change);

    // ---- export and import (transfer.cpp)

    error::AppResult<std::string> export_project(std::string_view project_id) const;
    error::AppResult<model::Project> import_project(std::string_view text);

private:
    Store() = default;

    void build_index();
    // Saves, then copies the project as it is in memory: the change stays there
    // when the save fails.
    error::AppResult<model::Project> saved_copy(const model::Project& project) const;

    model::Project* find_project(std::string_view id);
    struct Found {
        model::Project* project;
        std::size_t setup;  // index into project->setups
    };
    std::optional<Found> find_setup(std::string_view id);

    std::filesystem::path root_;
    NewSetup new_setup_;
    std::vector<model::Project> projects_;
    std::unordered_map<std::string, model::Run> live_;
    std::unordered_map<std::string, Indexed> index_;
};

// "no project with id {}" / "no setup with id {}", the id as given.
error::AppError no_project(std::string_view id);
error::AppError no_setup(std::string_view id);

}  // namespace store

template <> struct json::Record<store::Contents> {
    static constexpr std::string_view name = "Contents";
    static constexpr auto fields = std::tuple{required("schema_version", &store::Contents::schema_version),
                                              required("projects", &store::Contents::projects)};
};

template <> struct json::Record<store::Version> {
    static constexpr std::string_view name = "Version";
    static constexpr auto fields = std::tuple{field("schema_version", &store::Version::schema_version)};
};
