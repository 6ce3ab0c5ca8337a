// Child process for the store's process-level tests.
//
//   store_helper churn ROOT LAST
//       Opens the store at ROOT (one project with one setup), then for
//       n = LAST+1, LAST+2, ... for ever: changes the project and saves it,
//       writes the run of slot n % 3 (about 2 MB) and that run's browser
//       events, as tests/support/store_generations.hpp describes, and prints
//       n on its own line once all three writes returned.
//   store_helper disk-full DIR
//       In a private mount namespace, mounts a 2 MiB tmpfs on DIR, fills it
//       and prints what the store does there, before and after space is
//       freed. Exits 77 when the namespace or the mount is not permitted.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/read.hpp"
#include "steps/start.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store_generations.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
namespace gen = test_store_generations;

// Returns the exit code 1, so that a caller can report and leave in one statement; 77 stays
// reserved for a missing permission.
int fail(const std::string& what, const error::AppError& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message.c_str());
    return 1;
}

int churn(const fs::path& root, std::uint64_t last) {
    auto opened = store::Store::open(root, workflows::new_setup);
    if (!opened) return fail("open", opened.error());
    store::Store store = std::move(opened).value();
    if (store.projects().empty() || store.projects()[0].setups.empty()) {
        std::fprintf(stderr, "no project to change\n");
        return 1;
    }
    // The ids are copied out, so the loop does not depend on project objects that its own updates
    // change.
    const std::string project_id = store.projects()[0].id;
    const std::string setup_id = store.projects()[0].setups[0].id;
    // Only a failure or a signal ends this loop. With LAST = 4 the first generation is 5, which
    // goes to slot 5 % 3 = 2. The order is project, run, events, so a kill in the middle can leave
    // a newer project beside an older run or older events; a printed number means that all three
    // calls for it succeeded.
    for (std::uint64_t n = last + 1;; ++n) {
        auto changed = store.update_project(project_id, [n](model::Project& p) { gen::change_project(p, n); });
        if (!changed) return fail("save", changed.error());
        const model::Run run = gen::run_of(project_id, setup_id, n);
        if (auto put = store.put_run(run); !put) return fail("put_run", put.error());
        if (auto put = store.put_raw_events(run, model::StepKey::Authorize, gen::events_of(n)); !put)
            return fail("put_raw_events", put.error());
        // One write(2) per line: a pipe never splits it, even when killed.
        std::string line = std::to_string(n) + "\n";
        // A short write counts as a failure too, because the reader relies on whole numbers.
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
}

// ---- disk full

// Replaces the random ids in what is printed, so that the output can be compared.
struct Shown {
    // Pairs of the text to look for and the name to show, applied in this order. The first part
    // must not be empty: it would match at every position and the replacing would never end.
    std::vector<std::pair<std::string, std::string>> names;
    std::string operator()(std::string text) const {
        for (const auto& [id, name] : names)
            for (auto at = text.find(id); at != std::string::npos; at = text.find(id, at + name.size()))
                text.replace(at, id.size(), name);
        return text;
    }
};

template <class T> std::string outcome(const error::AppResult<T>& result) {
    return result ? "ok" : result.error().message;
}

// Lists everything below `dir` by relative path, directories with a trailing slash. A file a and a
// directory b holding c give "a b/ b/c". Sorting is needed because directory iteration has no
// fixed order.
std::string listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

std::string bytes_of(const fs::path& path) {
    auto bytes = files::read_bytes(path);
    // A failed read becomes text instead of ending the helper, so a file that was readable earlier
    // and no longer is shows up as a difference in the comparison.
    return bytes ? *bytes : "unreadable: " + bytes.error().text();
}

// Writes to `path` until the file system has no space left.
std::string fill(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    const std::string chunk(65536, 'f');
    int err = 0;
    for (;;) {
        // Near the limit a write may store only part of the chunk. That is no error, so the loop
        // goes on and the next call fails with ENOSPC; this way the remainder smaller than a chunk
        // is used up as well.
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved at once, since the close below may overwrite errno.
            err = errno;
            break;
        }
    }
    ::close(fd);
    return err == ENOSPC ? "full" : std::strerror(err);
}

// The project must have at least one setup, because the run number is taken from the first.
std::string describe(const model::Project& project) {
    return "name=" + project.name + " setups=" + std::to_string(project.setups.size()) +
           " next_run_number=" + std::to_string(project.setups[0].next_run_number);
}

// Works in stages: create a project, a run and events while there is room, remember their bytes,
// fill the disk, try each kind of write, compare memory and files with what was remembered, then
// free the space and write again. The results go to standard output line by line; a failure in the
// preparation ends the helper with 1.
int disk_full(const fs::path& dir) {
    // The namespace has to be private before anything is mounted. The tmpfs then disappears with
    // this process, so no path below needs to unmount it.
    if (::unshare(CLONE_NEWNS) != 0) {
        std::printf("unshare: %s\n", std::strerror(errno));
        return 77;
    }
    // Keep the tmpfs out of the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0) {
        std::printf("mount: %s\n", std::strerror(errno));
        return 77;
    }
    auto opened = store::Store::open(dir, workflows::new_setup);
    if (!opened) return fail("open", opened.error());
    store::Store store = std::move(opened).value();
    auto project = store.create_project("Acme");
    if (!project) return fail("create project", project.error());
    const std::string project_id = project->id;
    const std::string setup_id = project->setups[0].id;
    auto run = store.create_run(setup_id, steps::start_run);
    if (!run) return fail("create run", run.error());
    if (auto put = store.put_raw_events(*run, model::StepKey::Authorize, {nlohmann::json{{"old", true}}}); !put)
        return fail("events", put.error());
    Shown shown{{{dir.string(), "DIR"}, {project_id, "<project>"}, {run->id, "<run>"}}};

    const fs::path run_dir = dir / "runs" / project_id;
    const fs::path projects_file = dir / "projects.json";
    const fs::path run_file = run_dir / (run->id + ".json");
    const fs::path events_file = run_dir / (run->id + ".authorize.events.json");
    // The reference bytes must be read before the filler is written and the failing writes are
    // tried; the "files" line below compares against them.
    const std::string old_projects = bytes_of(projects_file);
    const std::string old_run = bytes_of(run_file);
    const std::string old_events = bytes_of(events_file);

    // The filler lies on the same tmpfs as the store, so it takes the space that the store's own
    // writes would need.
    std::printf("filler: %s\n", fill(dir / "filler").c_str());
    // Changes a copy, so that *run stays as it was created and can serve as the reference for the
    // run held in memory.
    model::Run changed = *run;
    changed.steps[0].summary = "changed";
    std::printf("rename: %s\n", shown(outcome(store.rename_project(project_id, "Renamed"))).c_str());
    std::printf("create setup: %s\n",
                shown(outcome(store.create_setup(project_id, "Added", model::WorkflowId::JwtBearer))).c_str());
    std::printf("put run: %s\n", shown(outcome(store.put_run(changed))).c_str());
    std::printf(
        "events: %s\n",
        shown(outcome(store.put_raw_events(changed, model::StepKey::Authorize, {nlohmann::json{{"new", 1}}}))).c_str());
    std::printf("another run: %s\n", shown(outcome(store.create_run(setup_id, steps::start_run))).c_str());
    // Shows whether a failed call left traces in the open store: a rename would appear in the
    // name, an added setup in the setup count, another run in the number of runs.
    std::printf("in memory: %s, runs %zu\n", describe(*store.project(project_id)).c_str(), store.index().size());
    // "previous" means that the store still holds the run as first created; "changed" means that
    // memory took over the run given to put_run.
    std::printf("run in memory: %s\n", *store.run(run->id) == *run ? "previous" : "changed");
    std::printf("files: %s\n", bytes_of(projects_file) == old_projects && bytes_of(run_file) == old_run &&
                                       bytes_of(events_file) == old_events
                                   ? "unchanged"
                                   : "changed");
    // A second store is opened from the directory, so this line reflects what the files hold and
    // not the memory of the first one. It also tells whether opening works without free space.
    auto when_full = store::Store::open(dir, workflows::new_setup);
    std::printf("open when full: %s\n",
                when_full ? describe(when_full->projects().at(0)).c_str() : when_full.error().message.c_str());
    std::printf("entries: %s\n", shown(listing(dir)).c_str());

    // Only the filler is removed; the first store stays open, so the next two calls show whether
    // the same object can write again after its failures.
    fs::remove(dir / "filler");
    std::printf("save after freeing: %s\n", shown(outcome(store.save())).c_str());
    std::printf("put run after freeing: %s\n", shown(outcome(store.put_run(changed))).c_str());
    // Opened afresh, so that the project and the run printed below come from the files just
    // written.
    auto after = store::Store::open(dir, workflows::new_setup);
    if (!after) return fail("open after freeing", after.error());
    std::printf("on disk: %s\n", describe(after->projects().at(0)).c_str());
    auto stored = after->run(run->id);
    std::printf("run on disk: %s\n", stored ? stored->steps[0].summary.c_str() : stored.error().message.c_str());
    std::printf("entries: %s\n", shown(listing(dir)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "churn") return churn(args[1], std::stoull(args[2]));
    if (args.size() == 2 && args[0] == "disk-full") return disk_full(args[1]);
    // Wrong arguments give 2, apart from 1 for a failed operation and 77 for a refused namespace
    // or mount.
    std::fprintf(stderr, "usage: store_helper churn ROOT LAST | disk-full DIR\n");
    return 2;
}
