// A client-credentials token step (client_secret_basic) sent through the
// headless driver, as the page sends it: rounds of N `send_step` commands on
// one run, each answered before the next is written, beside its floor. A step
// does more than a request: the command is read and answered as JSON, the run
// is prepared, checked and written to disk (synced) after the answer. So the
// floor is the same token request sent N times by one curl process (reusing
// its connection) plus N atomic writes (temporary file, fsync, rename, fsync
// of the directory) of as many bytes as the run file, each made after a pause
// as long as one of curl's requests, beside the run file. The summary gives
// the step's ratio to curl alone and to the whole floor, and beside them
// what no step can go below: the same request from the program's own sender
// followed by the write, on one thread with no driver. The driver's peak
// resident memory is read from /proc before it ends.
//
//   ./build/bench/bench_driver_steps --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "curl_rounds.hpp"
#include "driver_client.hpp"
#include "per_request.hpp"
#include "provider.hpp"
#include "steps/backchannel.hpp"
#include "temp_dir.hpp"

namespace {

using Json = nlohmann::json;
namespace clients = testing_support::provider_clients;
namespace fs = std::filesystem;

constexpr int steps_per_round = 100;
constexpr int warm_up_steps = 500;

class Bed {
public:
    Bed() : driver_(QUORVELLE_CMD, data_.path() / "data") {
        auto project = call("create_project", {{"name", "bench"}});
        project_id_ = project["id"];
        Json endpoints = {{"token_endpoint", provider_.token_endpoint()}};
        call("update_project_config", {{"id", project_id_}, {"discoveryUrl", ""}, {"config", endpoints}});
        Json settings = {{"client_id", clients::client_credentials}, {"client_auth", "client_secret_basic"}};
        call("update_project_settings", {{"id", project_id_}, {"settings", settings}});
        auto with_setup =
            call("create_setup", {{"projectId", project_id_}, {"name", "m2m"}, {"workflow", "client_credentials"}});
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
        request_ = bench_curl::client_credentials_request(config);
        bench_curl::write_round(curl_config(), request_, credentials, steps_per_round, false);
        credentials_ = std::move(credentials);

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

    // The step's token request as the program's own sender sends it, on a
    // connection of its own: "" or why it failed.
    std::string send_request() const {
        auto client = steps::backchannel::http_client();
        if (!client) return client.error();
        return bench_curl::send_with_sender(*client, request_, credentials_);
    }

    // The run file as the driver last wrote it.
    std::string run_file() const {
        std::ifstream in(data_.path() / "data" / "runs" / project_id_ / (run_id_ + ".json"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Beside the run file, on the same file system.
    fs::path floor_dir() const { return data_.path() / "data" / "runs" / project_id_; }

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
    std::string project_id_;
    std::string run_id_;
    model::HttpRequest request_;
    steps::backchannel::Credentials credentials_;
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

// The floor's write, step by step: 0 or the errno of the step that failed.
int atomic_write(const fs::path& dir, const std::string& bytes) {
    const std::string target = (dir / "floor.json").string(), temporary = (dir / ".floor.json.tmp").string();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    ::close(fd);
    if (err == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) return err;
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return errno;
    if (::fsync(dir_fd) != 0) err = errno;
    ::close(dir_fd);
    return err;
}

// Only the writes are timed; the pause before each is as long as one of
// curl's requests, measured with a round of its own first.
void atomic_writes(benchmark::State& state) {
    const std::string bytes = bed()->run_file();
    const auto started = std::chrono::steady_clock::now();
    auto round = bench_curl::run_round(bed()->curl_config(), steps_per_round);
    if (!round.failure.empty()) return state.SkipWithError(round.failure.c_str());
    const auto pause = (std::chrono::steady_clock::now() - started) / steps_per_round;
    for (auto _ : state) {
        std::chrono::steady_clock::duration writing{};
        for (int i = 0; i < steps_per_round; ++i) {
            std::this_thread::sleep_for(pause);
            const auto start = std::chrono::steady_clock::now();
            if (int err = atomic_write(bed()->floor_dir(), bytes); err != 0)
                return state.SkipWithError(std::strerror(err));
            writing += std::chrono::steady_clock::now() - start;
        }
        state.SetIterationTime(std::chrono::duration<double>(writing).count());
    }
    state.counters["requests"] = steps_per_round;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// What no step can go below: on one thread, the step's request from the
// program's own sender (a fresh connection each) and then the run file's
// write, with nothing between them. Unlike the floor's back-to-back curl
// requests, each request here follows a write, as a step's does, so it
// meets a provider (and a machine) that sat idle meanwhile.
void request_then_write(benchmark::State& state) {
    const std::string bytes = bed()->run_file();
    for (auto _ : state) {
        for (int i = 0; i < steps_per_round; ++i) {
            if (auto failure = bed()->send_request(); !failure.empty()) return state.SkipWithError(failure.c_str());
            if (int err = atomic_write(bed()->floor_dir(), bytes); err != 0)
                return state.SkipWithError(std::strerror(err));
        }
    }
    state.counters["requests"] = steps_per_round;
}

BENCHMARK(driver_send_step)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_requests)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(atomic_writes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(request_then_write)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console report, then the median time per step, per request and per
// write, the step's ratios to curl alone and to the floor, and the driver's
// peak memory.
void print_summary(const bench_report::PerRequest& report, long peak_kib) {
    const double ours = report.median_ms("driver_send_step"), curl = report.median_ms("curl_requests"),
                 write = report.median_ms("atomic_writes"), floor = curl + write;
    std::printf("\nclient-credentials token step through the driver, %d a round, median of %zu runs\n", steps_per_round,
                report.repetitions());
    std::printf("send_step %.3f ms; floor %.3f ms = curl request %.3f ms + atomic write %.3f ms\n", ours, floor, curl,
                write);
    std::printf("ratio to curl alone %.2f, to curl + write %.2f; driver peak memory %.1f MiB\n",
                curl > 0 ? ours / curl : 0.0, floor > 0 ? ours / floor : 0.0, static_cast<double>(peak_kib) / 1024.0);
    const double bound = report.median_ms("request_then_write");
    std::printf("no driver at all: the sender's request then the write, on one thread, %.3f ms, %.2f x the floor\n",
                bound, floor > 0 ? bound / floor : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    return bench_report::run_with(
        bed(), argc, argv, [](const bench_report::PerRequest& report) { print_summary(report, bed()->peak_kib()); });
}
