// The store's two costs that grow with the user's data:
//   - opening a data root (reading projects.json and every run file for the
//     index), at start-up, by the number of run files, beside the bare read
//     of the same files;
//   - saving one change, which writes the whole projects.json (serialising,
//     write, fsync, rename, fsync of the directory), by the number of setups.
// Data roots are built once per size in the system's temporary directory
// and read from the page cache, as at any start but the first after boot.
//
//   ./build/bench/bench_store --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "per_request.hpp"
#include "store/store.hpp"
#include "temp_dir.hpp"
#include "workflows/catalogue.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;

class TempRoot {
public:
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "quorvelle-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void put_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string id_of(const char* kind, std::size_t n) {
    std::string id = kind + std::to_string(n);
    return id + std::string(12 - std::min<std::size_t>(id.size(), 12), 'x');
}

// An authorization code run after its sign-in: a redirect chain, a token
// exchange and checks, about 9 KB as a file.
model::Run finished_run(const std::string& project, const std::string& setup, std::size_t n) {
    model::Run run;
    run.id = id_of("r", n);
    run.project_id = project;
    run.setup_id = setup;
    run.number = static_cast<std::uint32_t>(n + 1);
    run.started_at = 1'700'000'000'000 + static_cast<std::int64_t>(n);
    run.discovery_url = "https://idp.example.test/realms/dev";
    run.config.endpoints = {"https://idp.example.test/realms/dev",       "https://idp.example.test/realms/dev/auth",
                            "https://idp.example.test/realms/dev/token", "https://idp.example.test/realms/dev/userinfo",
                            "https://idp.example.test/realms/dev/certs", "https://idp.example.test/realms/dev/logout"};
    run.config.client.client_id = "web-app";
    run.config.client.redirect_uri = "http://127.0.0.1:8400/callback";
    run.config.client.scope = "openid profile email";
    run.values = {"Zm9vYmFyYmF6cXV4cXV1eA", "bm9uY2Vub25jZW5vbmNlbg", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
    run.steps = workflows::new_steps(model::WorkflowId::AuthorizationCode);
    for (std::size_t s = 0; s < 4; ++s) {
        auto& step = run.steps[s];
        step.status = model::StepStatus::Ok;
        step.summary = "done";
        step.finished_at = run.started_at + 1000;
        for (int h = 0; h < 3; ++h) {
            model::Hop hop;
            hop.lane = s == 1 ? model::Channel::Front : model::Channel::Back;
            hop.kind = "document";
            hop.method = "GET";
            hop.url = "https://idp.example.test/realms/dev/auth?client_id=web-app&state=x&step=" + std::to_string(h);
            hop.status = 302;
            hop.location = "https://idp.example.test/login";
            hop.at = run.started_at + h;
            hop.request_headers = {{"accept", "text/html"}, {"user-agent", "quorvelle/0.1.0"}};
            hop.response_headers = {{"content-type", "text/html"}, {"cache-control", "no-store"}};
            hop.cookies_set = {{"KC_RESTART", {"Path=/", "HttpOnly"}, {}, std::nullopt}};
            step.hops.push_back(hop);
        }
        step.checks = {model::Check::of("state", true, ""), model::Check::of("issuer", true, "matches"),
                       model::Check::warn("expiry", "expires in 300 s")};
    }
    run.artifacts.id_token_claims = nlohmann::json{{"sub", "user-1"}, {"aud", "web-app"}, {"exp", 1'700'000'300}};
    run.live = true;
    return run;
}

model::Setup filled_setup(std::size_t n) {
    model::Setup setup;
    setup.id = id_of("s", n);
    setup.name = "Setup " + std::to_string(n);
    setup.workflow = static_cast<model::WorkflowId>(n % 3);
    setup.overrides.scope = "openid";
    setup.overrides.extra_authorize.added = {model::Param::make("prompt", "login")};
    setup.overrides.extra_token.disabled = {"p1"};
    setup.next_run_number = 7;
    setup.created_at = 1'700'000'000'000;
    return setup;
}

model::Project filled_project(std::size_t n, std::size_t setups, std::size_t& next_setup) {
    model::Project project;
    project.id = id_of("p", n);
    project.name = "Project " + std::to_string(n);
    project.discovery_url = "https://idp.example.test/realms/dev";
    project.config = finished_run("", "", 0).config.endpoints;
    project.settings.client_id = "web-app";
    project.settings.scope = "openid profile email";
    project.settings.extra_token = {{"p1", "resource", "https://api.example.test"}};
    for (std::size_t i = 0; i < setups; ++i) project.setups.push_back(filled_setup(next_setup++));
    return project;
}

// The run files of a data root: the two hand-written fixtures (a whole
// authorization code run of about 22 KB with nested token answers, escapes
// and non-ASCII text; a JWT bearer run of about 5 KB) and the synthetic run
// above, in turn, each under ids of its own.
class RunMix {
public:
    RunMix() {
        for (const char* name : {"authorization_code", "jwt_bearer"}) {
            auto run = json::read_text<model::Run>(
                test_files::file_text(std::string(QUORVELLE_FIXTURES "/runs/") + name + ".json"));
            if (!run) throw std::runtime_error(std::string(name) + " does not read: " + run.error().text());
            fixtures_.push_back(std::move(run).value());
        }
    }

    model::Run run(const std::string& project, const std::string& setup, std::size_t n) const {
        if (n % 3 == 2) return finished_run(project, setup, n);
        model::Run run = fixtures_[n % 3];
        run.id = id_of("r", n);
        run.project_id = project;
        run.setup_id = setup;
        run.number = static_cast<std::uint32_t>(n + 1);
        return run;
    }

private:
    std::vector<model::Run> fixtures_;
};

// A data root with `runs` run files, 100 to a project with one setup, written
// plainly (no sync: only reading is timed).
const TempRoot& root_with_runs(std::size_t runs) {
    static std::map<std::size_t, std::unique_ptr<TempRoot>> roots;
    auto& root = roots[runs];
    if (root) return *root;
    root = std::make_unique<TempRoot>();
    static const RunMix mix;
    store::Contents contents;
    std::size_t next_setup = 0;
    const std::size_t projects = (runs + 99) / 100;
    for (std::size_t p = 0; p < projects; ++p) contents.projects.push_back(filled_project(p, 1, next_setup));
    put_file(root->path() / "projects.json", json::to_pretty(contents));
    for (std::size_t r = 0; r < runs; ++r) {
        const auto& project = contents.projects[r / 100];
        const fs::path dir = root->path() / "runs" / project.id;
        fs::create_directories(dir);
        auto run = mix.run(project.id, project.setups[0].id, r);
        put_file(dir / (run.id + ".json"), json::to_pretty(mask::for_disk(run)));
    }
    return *root;
}

// Opening the store: projects.json, then every run file for the index.
void open_store(benchmark::State& state, std::size_t runs) {
    const auto& root = root_with_runs(runs);
    for (auto _ : state) {
        auto store = store::Store::open(root.path(), workflows::new_setup);
        if (!store || store->index().size() != runs)
            return state.SkipWithError("the store did not open with every run");
        benchmark::DoNotOptimize(store);
    }
    state.counters["requests"] = static_cast<double>(runs);  // per file, in the summary
}

// The floor: listing the run directories and reading every file in them,
// nothing done with the bytes.
void read_files(benchmark::State& state, std::size_t runs) {
    const auto& root = root_with_runs(runs);
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::size_t files = 0, bytes = 0;
        for (const auto& dir : fs::directory_iterator(root.path() / "runs")) {
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return state.SkipWithError("a run file does not open");
                for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                    bytes += static_cast<std::size_t>(n);
                ::close(fd);
                ++files;
            }
        }
        if (files != runs) return state.SkipWithError("not every run file was read");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["requests"] = static_cast<double>(runs);
}

constexpr std::size_t run_counts[] = {1'000, 10'000};

// The projects.json of 20 projects holding `setups` setups in all.
store::Store store_with_setups(const TempRoot& root, std::size_t setups) {
    store::Contents contents;
    std::size_t next_setup = 0;
    for (std::size_t p = 0; p < 20; ++p) contents.projects.push_back(filled_project(p, setups / 20, next_setup));
    put_file(root.path() / "projects.json", json::to_pretty(contents));
    auto store = store::Store::open(root.path(), workflows::new_setup);
    if (!store) throw std::runtime_error(store.error().message);
    return std::move(store).value();
}

// One rename, as a command makes it: in memory, then the whole file written.
void save_one_change(benchmark::State& state) {
    TempRoot root;
    auto store = store_with_setups(root, static_cast<std::size_t>(state.range(0)));
    const std::string setup_id = store.projects()[10].setups[0].id;
    std::size_t n = 0;
    for (auto _ : state) {
        auto saved = store.rename_setup(setup_id, "Renamed " + std::to_string(n++));
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(root.path() / "projects.json"));
}
BENCHMARK(save_one_change)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of a save that is the program's own: the projects as pretty JSON.
void serialise_projects(benchmark::State& state) {
    TempRoot root;
    auto store = store_with_setups(root, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(json::to_pretty(store.projects()));
}
BENCHMARK(serialise_projects)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The console report, then for each size the median time to open the store,
// per file, beside the bare read of the same files; the ratio of the two
// sizes' times per file shows whether opening grows linearly.
void print_summary(const bench_report::PerRequest& report) {
    std::printf("\nopening a data root, median of %zu runs (times per run file)\n", report.repetitions());
    std::printf("%8s %12s %12s %12s %10s\n", "files", "open ms", "open us", "read us", "ratio");
    double first_us = 0, last_us = 0;
    for (std::size_t runs : run_counts) {
        const std::string size = "/" + std::to_string(runs);
        const double open_us = report.median_ms("open_store" + size) * 1000,
                     read_us = report.median_ms("read_files" + size) * 1000;
        std::printf("%8zu %12.1f %12.2f %12.2f %10.2f\n", runs, open_us * static_cast<double>(runs) / 1000, open_us,
                    read_us, read_us > 0 ? open_us / read_us : 0.0);
        if (first_us == 0) first_us = open_us;
        last_us = open_us;
    }
    std::printf("time per file at %zu files over that at %zu: %.2f\n", run_counts[1], run_counts[0],
                first_us > 0 ? last_us / first_us : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    for (std::size_t runs : run_counts) {
        const std::string size = "/" + std::to_string(runs);
        benchmark::RegisterBenchmark(("open_store" + size).c_str(), open_store, runs)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read_files" + size).c_str(), read_files, runs)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_report::PerRequest report;
    benchmark::RunSpecifiedBenchmarks(&report);
    print_summary(report);
    benchmark::Shutdown();
    return 0;
}
