// Masking of what leaves memory, by the bytes of its JSON:
//   events:  the sign-in events fixture repeated to about 4 MB, masked whole
//            as the store masks a browser events file;
//   bodies:  as many request events whose postData is a form, free text or
//            a text that only starts like JSON, as a hostile page can send;
//   run:     a run whose hops carry those bodies, masked for its file.
//
//   ./build/bench/bench_mask

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "model/run.hpp"
#include "temp_dir.hpp"

namespace {

constexpr std::size_t wanted_bytes = 4'000'000;

const nlohmann::json& fixture_events() {
    static const nlohmann::json events = [] {
        auto read = json::parse(test_files::file_text(QUORVELLE_FIXTURES "/events/signin.events.json"));
        if (!read || !read->is_array()) throw std::runtime_error("the events fixture does not read");
        auto all = nlohmann::json::array();
        while (json::to_compact(all).size() < wanted_bytes)
            for (const auto& event : *read) all.push_back(event);
        return all;
    }();
    return events;
}

// The body of the n-th hostile request: none of them is JSON.
std::string hostile_body(std::size_t n) {
    switch (n % 3) {
        case 0: return "login=alice&password=secret&note=" + std::string(150, 'x') + "&n=" + std::to_string(n);
        case 1: return "free text, " + std::string(150, 'y') + " with a line\r\nand blanks " + std::to_string(n);
        default: return "{ not json: " + std::string(150, 'z') + " " + std::to_string(n);
    }
}

const nlohmann::json& hostile_events() {
    static const nlohmann::json events = [] {
        auto all = nlohmann::json::array();
        std::size_t bytes = 0;
        for (std::size_t n = 0; bytes < wanted_bytes; ++n) {
            nlohmann::json event = {{"method", "Network.requestWillBeSent"},
                                    {"params",
                                     {{"request",
                                       {{"url", "https://idp.example.test/login?n=" + std::to_string(n)},
                                        {"method", "POST"},
                                        {"headers", {{"Content-Type", "application/x-www-form-urlencoded"}}},
                                        {"postData", hostile_body(n)}}}}}};
            bytes += json::to_compact(event).size();
            all.push_back(std::move(event));
        }
        return all;
    }();
    return events;
}

model::Run hostile_run() {
    model::Run run;
    model::Step step;
    for (std::size_t n = 0; n < 20'000; ++n) {
        model::Hop hop;
        hop.method = "POST";
        hop.url = "https://idp.example.test/login?n=" + std::to_string(n);
        hop.body = hostile_body(n);
        hop.request_headers = {{"content-type", "application/x-www-form-urlencoded"}};
        step.hops.push_back(std::move(hop));
    }
    run.steps.push_back(std::move(step));
    return run;
}

void masked(benchmark::State& state, const nlohmann::json& events) {
    for (auto _ : state) benchmark::DoNotOptimize(mask::mask(events));
    const auto bytes = json::to_compact(events).size();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void events(benchmark::State& state) { masked(state, fixture_events()); }
void bodies(benchmark::State& state) { masked(state, hostile_events()); }

void run(benchmark::State& state) {
    const auto value = hostile_run();
    for (auto _ : state) benchmark::DoNotOptimize(mask::for_disk(value));
    const auto bytes = json::to_pretty(value).size();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(events)->Unit(benchmark::kMillisecond);
BENCHMARK(bodies)->Unit(benchmark::kMillisecond);
BENCHMARK(run)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
