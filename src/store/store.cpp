#include "store/store.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "files/read.hpp"
#include "store/files.hpp"
#include "store/layout.hpp"
#include "text/quote.hpp"

namespace store {

namespace fs = std::filesystem;
using error::AppError;
using error::ErrorCode;
using error::Unit;

namespace {

void write_contents(std::string& out, const std::vector<model::Project>& projects) {
    // Field for field the Contents record, without copying every project into one.
    json::Writer writer(out, json::Style::Pretty);
    writer.begin_object();
    writer.key("schema_version");
    writer.unsigned_integer(schema_version);
    writer.key("projects");
    json::write(writer, projects);
    writer.end_object();
}

// A run file as a run marked not live. The shallow read, for the index,
// refuses exactly the files that the whole read refuses, but keeps only the
// run's own fields and of its steps no more than their keys, statuses and
// flags: two levels, the run and its list of steps.
error::AppResult<model::Run> read_run(const fs::path& path, bool shallow) {
    auto bytes = ::files::read_bytes(path);
    if (!bytes)
        return error::fail(AppError::failed("could not read " + text::quoted_form(path) + ": " + bytes.error().text()));
    auto run = shallow ? json::read_text_shallow<model::Run>(*bytes, 2) : json::read_text<model::Run>(*bytes);
    if (!run) return error::fail(AppError::failed(text::quoted_form(path) + " is not a run: " + run.error().text()));
    if (run->schema_version != schema_version)
        return error::fail(AppError::failed(text::quoted_form(path) + " is in another format"));
    run->live = false;
    return std::move(run).value();
}

// Calls `work` with every index below `count`, on up to eight threads; the
// first exception is rethrown once all have ended.
template <class Work> void for_each_parallel(std::size_t count, const Work& work) {
    constexpr std::size_t per_thread = 64;  // fewer items are not worth a thread
    const std::size_t threads =
        std::min<std::size_t>({count / per_thread, std::max(1u, std::thread::hardware_concurrency()), 8});
    std::atomic<std::size_t> next{0};
    std::exception_ptr fault;
    std::mutex fault_lock;
    auto run = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
        } catch (...) {
            std::lock_guard lock(fault_lock);
            if (!fault) fault = std::current_exception();
            next = count;
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
        } catch (const std::system_error&) {
            // No more threads to be had: those there are do the work.
        }
        run();
    }
    if (fault) std::rethrow_exception(fault);
}

}  // namespace

AppError no_project(std::string_view id) { return AppError::not_found("no project with id " + std::string(id)); }

AppError no_setup(std::string_view id) { return AppError::not_found("no setup with id " + std::string(id)); }

error::AppResult<Store> Store::open(const fs::path& root, NewSetup new_setup) {
    const fs::path path = root / layout::projects_file;
    Store store;
    store.root_ = root;
    store.new_setup_ = std::move(new_setup);
    auto bytes = ::files::read_bytes(path);
    if (bytes) {
        auto version = json::read_text<Version>(*bytes);
        if (!version)
            return error::fail(AppError::failed(text::quoted_form(path) + " is corrupt: " + version.error().text()));
        if (version->schema_version != schema_version)
            return error::fail(AppError::failed(text::quoted_form(path) + " is in another format"));
        auto contents = json::read_text<Contents>(*bytes);
        if (!contents)
            return error::fail(AppError::failed(text::quoted_form(path) + " is corrupt: " + contents.error().text()));
        store.projects_ = std::move(contents->projects);
    } else if (bytes.error().code != ENOENT) {
        return error::fail(AppError::failed(bytes.error().text()));
    }
    store.build_index();
    return store;
}

void Store::build_index() {
    struct Entry {
        const std::string* project_id;
        fs::path path;
        std::optional<Indexed> indexed;
    };
    std::vector<Entry> entries;
    for (const auto& project : projects_) {
        // A project id that is no safe path component names no directory of ours.
        auto dir = run_dir(project.id);
        if (!dir) continue;
        for (auto& path : run_files(*dir)) entries.push_back({&project.id, std::move(path), std::nullopt});
    }
    // Reading is nearly all the cost of opening: the files are read on a few
    // threads, and indexed in order after.
    for_each_parallel(entries.size(), [&](std::size_t i) {
        Entry& entry = entries[i];
        auto run = read_run(entry.path, true);
        if (!run) return;
        // The run is opened and deleted by its id: a file named otherwise
        // could be listed but never opened nor deleted.
        if (!files::checked_id(run->id) || entry.path.filename().native() != layout::run_file_name(run->id)) return;
        entry.indexed = Indexed{*entry.project_id, model::RunSummary::of(*run)};
    });
    for (auto& entry : entries) {
        if (!entry.indexed) continue;
        std::string id = entry.indexed->summary.id;
        index_.insert_or_assign(std::move(id), std::move(*entry.indexed));
    }
}

std::vector<fs::path> Store::run_files(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return found;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const auto& path = it->path();
        if (layout::is_run_file_name(path.filename().native())) found.push_back(path);
    }
    return found;
}

error::AppResult<model::Run> Store::read_run_file(const fs::path& path) { return read_run(path, false); }

error::AppResult<Unit> Store::save() const {
    std::string bytes;
    write_contents(bytes, projects_);
    return files::atomic_write_bytes(root_ / layout::projects_file, bytes);
}

std::optional<fs::path> Store::run_dir(std::string_view project_id) const {
    if (!files::checked_id(project_id)) return std::nullopt;
    return root_ / layout::runs_dir / std::string(project_id);
}

model::Project* Store::find_project(std::string_view id) {
    for (auto& project : projects_)
        if (project.id == id) return &project;
    return nullptr;
}

std::optional<Store::Found> Store::find_setup(std::string_view id) {
    for (auto& project : projects_)
        for (std::size_t i = 0; i < project.setups.size(); ++i)
            if (project.setups[i].id == id) return Found{&project, i};
    return std::nullopt;
}

error::AppResult<model::Project> Store::project(std::string_view id) const {
    for (const auto& project : projects_)
        if (project.id == id) return project;
    return error::fail(no_project(id));
}

error::AppResult<std::pair<model::Project, model::Setup>> Store::setup(std::string_view id) const {
    for (const auto& project : projects_)
        for (const auto& setup : project.setups)
            if (setup.id == id) return std::pair{project, setup};
    return error::fail(no_setup(id));
}

}  // namespace store
