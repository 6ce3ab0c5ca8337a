// A client-credentials token step (client_secret_basic) sent through the
// headless driver, as the page sends it: rounds of N `send_step` commands on
// one run, each answered before the next is written, beside the same token
// request sent N times by one curl process. A step does more than a request:
// the command is read and answered as JSON, the run is prepared, checked and
// written to disk (synced) after the answer. The driver's peak resident
// memory is read from /proc before it ends.
//
//   ./build/bench/bench_driver_steps --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "curl_rounds.hpp"
#include "driver_client.hpp"
#include "per_request.hpp"
#include "provider.hpp"
#include "temp_dir.hpp"

namespace {

using Json = nlohmann::json;
namespace clients = testing_support::provider_clients;

constexpr int steps_per_round = 100;
constexpr int warm_up_steps = 500;

class Bed {
public:
    Bed() : driver_(QUORVELLE_CMD, data_.path() / "data") {
        auto project = call("create_project", {{"name", "bench"}});
        const std::string project_id = project["id"];
        Json endpoints = {{"token_endpoint", provider_.token_endpoint()}};
        call("update_project_config", {{"id", project_id}, {"discoveryUrl", ""}, {"config", endpoints}});
        Json settings = {{"client_id", clients::client_credentials}, {"client_auth", "client_secret_basic"}};
        call("update_project_settings", {{"id", project_id}, {"settings", settings}});
        auto with_setup =
            call("create_setup", {{"projectId", project_id}, {"name", "m2m"}, {"workflow", "client_credentials"}});
        const std::string setup_id = with_setup["setups"].back()["id"];
        call("set_client_secret",
             {{"holder", {{"kind", "setup"}, {"id", setup_id}}}, {"secret", clients::client_credentials_secret}});
        run_id_ = call("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}})["id"];

        model::RunConfig config;
        config.endpoints.token_endpoint = provider_.token_endpoint();
        config.client.client_id = std::string(clients::client_credentials);
        config.client.client_auth = model::ClientAuth::ClientSecretBasic;
        steps::backchannel::Credentials credentials;
        credentials.config = config;
        credentials.client_secret = crypto::SecretString(clients::client_credentials_secret);
        bench_curl::write_round(curl_config(), bench_curl::client_credentials_request(config), credentials,
                                steps_per_round, false);

        // The provider's JavaScript is compiled while it runs: without this,
        // the first benchmark pays for it.
        for (int i = 0; i < warm_up_steps; ++i) send_step();
    }

    // One send_step, answered: throws unless the step ended ok.
    void send_step() {
        auto run = call("send_step", {{"runId", run_id_}, {"step", "token"}, {"request", nullptr}});
        for (const auto& step : run["steps"])
            if (step["key"] == "token" && step["status"] != "ok")
                throw std::runtime_error("the token step ended " + step["status"].dump() + ": " +
                                         step["summary"].dump());
    }

    std::filesystem::path curl_config() const { return data_.path() / "round.curl"; }

    // The driver's peak resident set so far, in KiB (VmHWM).
    long peak_kib() {
        std::ifstream status("/proc/" + std::to_string(driver_.process().pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

private:
    Json call(const std::string& command, Json args) { return driver_.ok(command, std::move(args)); }

    test_files::TempDir data_;
    testing_support::ProviderProcess provider_;
    testing_support::DriverClient driver_;
    std::string run_id_;
};

std::unique_ptr<Bed>& bed() {
    static std::unique_ptr<Bed> instance;
    return instance;
}

void driver_send_step(benchmark::State& state) {
    for (auto _ : state) {
        try {
            for (int i = 0; i < steps_per_round; ++i) bed()->send_step();
        } catch (const std::exception& failure) {
            return state.SkipWithError(failure.what());
        }
    }
    state.counters["requests"] = steps_per_round;
}

void curl_requests(benchmark::State& state) {
    for (auto _ : state) {
        auto round = bench_curl::run_round(bed()->curl_config(), steps_per_round);
        if (!round.failure.empty()) return state.SkipWithError(round.failure.c_str());
    }
    state.counters["requests"] = steps_per_round;
}

BENCHMARK(driver_send_step)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_requests)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console report, then the median time per step and per request, their
// ratio and the driver's peak memory.
void print_summary(const bench_report::PerRequest& report, long peak_kib) {
    const double ours = report.median_ms("driver_send_step"), theirs = report.median_ms("curl_requests");
    std::printf("\nclient-credentials token step through the driver, %d a round, median of %zu runs\n", steps_per_round,
                report.repetitions());
    std::printf("send_step %.3f ms, curl request %.3f ms, ratio %.2f; driver peak memory %.1f MiB\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0, static_cast<double>(peak_kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    return bench_report::run_with(
        bed(), argc, argv, [](const bench_report::PerRequest& report) { print_summary(report, bed()->peak_kib()); });
}
