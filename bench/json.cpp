// The JSON readers and writers on a run of several MB, beside nlohmann::json
// on the same bytes:
//   record:  the run file read into a Run (read_text<model::Run>) and the
//            Run written back, compact and pretty;
//   any:     the same bytes read as any JSON value (json::parse) and that
//            value written back, compact and pretty;
//   nlohmann: nlohmann::json::parse of the same bytes, dump() and dump(2)
//            of the value it gives.
// The run is the authorization code fixture with its hops and checks
// repeated (distinct URLs, times, headers and cookies, a body on every
// fourth hop) until its pretty file is about 4 MB; both its pretty and its
// compact bytes are read.
//
//   ./build/bench/bench_json --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true   (one command line)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "model/run.hpp"
#include "per_request.hpp"
#include "temp_dir.hpp"

namespace {

constexpr std::size_t wanted_bytes = 4'000'000;

// A form body as a browser posts it, with escapes and non-ASCII text.
std::string form_body(std::size_t n) {
    std::string body = "login=alice" + std::to_string(n) + "&note=";
    while (body.size() < 2000) body += "caf\xc3\xa9 \"quoted\" tab\there \\ line\n%E2%80%A2&";
    return body;
}

// The fixture's hops and checks, each step's repeated `copies` times.
model::Run scaled(const model::Run& fixture, std::size_t copies) {
    model::Run run = fixture;
    std::size_t n = 0;
    for (auto& step : run.steps) {
        const auto hops = step.hops;
        const auto checks = step.checks;
        for (std::size_t copy = 1; copy < copies; ++copy) {
            for (auto hop : hops) {
                ++n;
                hop.url += (hop.url.find('?') == std::string::npos ? "?n=" : "&n=") + std::to_string(n);
                hop.at += static_cast<std::int64_t>(n);
                hop.request_headers.emplace_back("x-request-id", "req-" + std::to_string(n));
                hop.response_headers.emplace_back("set-cookie", "trace=" + std::to_string(n) + "; Path=/; HttpOnly");
                hop.cookies_set.push_back({"trace", {"Path=/", "HttpOnly"}, {}, std::nullopt});
                if (n % 4 == 0) hop.body = form_body(n);
                step.hops.push_back(std::move(hop));
            }
            step.checks.insert(step.checks.end(), checks.begin(), checks.end());
        }
    }
    return run;
}

class Bed {
public:
    Bed() {
        const auto text = test_files::file_text(QUORVELLE_FIXTURES "/runs/authorization_code.json");
        auto fixture = json::read_text<model::Run>(text);
        if (!fixture) throw std::runtime_error("the fixture run does not read: " + fixture.error().text());
        const std::size_t one = json::to_pretty(scaled(*fixture, 2)).size() - json::to_pretty(*fixture).size();
        run_ = scaled(*fixture, 1 + wanted_bytes / one);
        pretty_ = json::to_pretty(run_);
        compact_ = json::to_compact(run_);
        any_ = nlohmann::json::parse(pretty_);
        if (!json::read_text<model::Run>(pretty_) || !json::read_text<model::Run>(compact_) || !json::parse(pretty_))
            throw std::runtime_error("the scaled run does not read back");
    }

    const model::Run& run() const { return run_; }
    const nlohmann::json& any() const { return any_; }
    const std::string& bytes(bool pretty) const { return pretty ? pretty_ : compact_; }

private:
    model::Run run_;
    nlohmann::json any_;
    std::string pretty_;
    std::string compact_;
};

std::unique_ptr<Bed>& bed() {
    static std::unique_ptr<Bed> instance;
    return instance;
}

// One pass a round, reported per pass (the reporter's "requests").
template <class Pass> void passes(benchmark::State& state, std::size_t bytes, Pass pass) {
    for (auto _ : state) pass();
    state.counters["requests"] = 1;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void read_record(benchmark::State& state, bool pretty) {
    const auto& bytes = bed()->bytes(pretty);
    passes(state, bytes.size(), [&] {
        auto run = json::read_text<model::Run>(bytes);
        if (!run) state.SkipWithError("the run did not read");
        benchmark::DoNotOptimize(run);
    });
}

void read_any(benchmark::State& state, bool pretty) {
    const auto& bytes = bed()->bytes(pretty);
    passes(state, bytes.size(), [&] {
        auto value = json::parse(bytes);
        if (!value) state.SkipWithError("the run did not read");
        benchmark::DoNotOptimize(value);
    });
}

void read_nlohmann(benchmark::State& state, bool pretty) {
    const auto& bytes = bed()->bytes(pretty);
    passes(state, bytes.size(), [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); });
}

void write_record(benchmark::State& state, bool pretty) {
    passes(state, bed()->bytes(pretty).size(),
           [&] { benchmark::DoNotOptimize(pretty ? json::to_pretty(bed()->run()) : json::to_compact(bed()->run())); });
}

void write_any(benchmark::State& state, bool pretty) {
    passes(state, bed()->bytes(pretty).size(),
           [&] { benchmark::DoNotOptimize(pretty ? json::to_pretty(bed()->any()) : json::to_compact(bed()->any())); });
}

void write_nlohmann(benchmark::State& state, bool pretty) {
    passes(state, bed()->bytes(pretty).size(),
           [&] { benchmark::DoNotOptimize(pretty ? bed()->any().dump(2) : bed()->any().dump()); });
}

#define QUORVELLE_JSON_BENCH(fn)                                                       \
    BENCHMARK_CAPTURE(fn, pretty, true)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(fn, compact, false)->Unit(benchmark::kMillisecond)->UseRealTime()

QUORVELLE_JSON_BENCH(read_record);
QUORVELLE_JSON_BENCH(read_any);
QUORVELLE_JSON_BENCH(read_nlohmann);
QUORVELLE_JSON_BENCH(write_record);
QUORVELLE_JSON_BENCH(write_any);
QUORVELLE_JSON_BENCH(write_nlohmann);

// The console report, then each pass's median time beside nlohmann's and
// their ratio (below 1: ours is faster).
void print_summary(const bench_report::PerRequest& report) {
    std::printf("\na run of %.1f MB pretty, %.1f MB compact; median of %zu runs\n", bed()->bytes(true).size() / 1e6,
                bed()->bytes(false).size() / 1e6, report.repetitions());
    std::printf("%-26s %10s %12s %8s %9s\n", "", "ours ms", "nlohmann ms", "ratio", "speed-up");
    const struct {
        const char* label;
        const char* ours;
        const char* theirs;
    } pairs[] = {{"record reader", "read_record", "read_nlohmann"},
                 {"any-JSON reader", "read_any", "read_nlohmann"},
                 {"record writer", "write_record", "write_nlohmann"},
                 {"any-JSON writer", "write_any", "write_nlohmann"}};
    for (const auto& pair : pairs) {
        for (const char* form : {"pretty", "compact"}) {
            const std::string suffix = std::string("/") + form;
            double ours = report.median_ms(pair.ours + suffix), theirs = report.median_ms(pair.theirs + suffix);
            std::printf("%-26s %10.2f %12.2f %8.3f %8.2fx\n", (std::string(pair.label) + ", " + form).c_str(), ours,
                        theirs, theirs > 0 ? ours / theirs : 0.0, ours > 0 ? theirs / ours : 0.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return bench_report::run_with(bed(), argc, argv, print_summary); }
