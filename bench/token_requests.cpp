// Client-credentials token requests (client_secret_basic) to the test
// provider: rounds of N requests through the back-channel sender, beside the
// same N requests sent by the curl command line tool in one process.
//
// Both send the same bytes: the request is built by the workflow catalogue,
// and curl is given its body, its Basic credentials as the sender fills them
// in, the same user agent and Accept. Two fair pairs:
//   reused: one client for the round, as one command's client is used for
//           its requests; curl's --next requests reuse its connection too.
//   fresh:  a new client for each request; curl sends "Connection: close",
//           so each of its requests opens a connection of its own as well.
// A curl round includes starting one curl process; the cost of a start alone
// (curl --version) is measured beside it and shown in the summary.
//
//   ./build/bench/bench_token_requests --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true   (one command line)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

#include "command.hpp"
#include "curl_rounds.hpp"
#include "per_request.hpp"
#include "provider.hpp"
#include "steps/backchannel.hpp"

namespace {

namespace backchannel = steps::backchannel;
namespace clients = testing_support::provider_clients;

constexpr int requests_per_round = 200;
constexpr int warm_up_requests = 2000;

class Bed {
public:
    Bed() : dir_(std::filesystem::temp_directory_path() / ("quorvelle-bench-" + std::to_string(::getpid()))) {
        model::RunConfig config;
        config.endpoints.token_endpoint = provider_.token_endpoint();
        config.client.client_id = std::string(clients::client_credentials);
        config.client.client_auth = model::ClientAuth::ClientSecretBasic;
        request_ = bench_curl::client_credentials_request(config);
        credentials_.config = config;
        credentials_.client_secret = crypto::SecretString(clients::client_credentials_secret);

        std::filesystem::create_directories(dir_);
        write_curl_config(dir_ / "reused.curl", false);
        write_curl_config(dir_ / "fresh.curl", true);
        warm_up();
    }
    ~Bed() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const model::HttpRequest& request() const { return request_; }
    const backchannel::Credentials& credentials() const { return credentials_; }
    std::string config_path(bool fresh) const { return (dir_ / (fresh ? "fresh.curl" : "reused.curl")).string(); }

private:
    // The provider's JavaScript is compiled while it runs: without this, the
    // first benchmark pays for it.
    void warm_up() const {
        auto client = backchannel::http_client();
        if (!client) throw std::runtime_error(client.error());
        for (int i = 0; i < warm_up_requests; ++i)
            if (auto failure = bench_curl::send_with_sender(*client, request_, credentials_); !failure.empty())
                throw std::runtime_error(failure);
    }

    void write_curl_config(const std::filesystem::path& path, bool close) const {
        bench_curl::write_round(path, request_, credentials_, requests_per_round, close);
    }

    testing_support::ProviderProcess provider_;
    std::filesystem::path dir_;
    model::HttpRequest request_;
    backchannel::Credentials credentials_;
};

std::unique_ptr<Bed>& bed() {
    static std::unique_ptr<Bed> instance;
    return instance;
}

bool send_one(benchmark::State& state, const http::Client& client) {
    auto failure = bench_curl::send_with_sender(client, bed()->request(), bed()->credentials());
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return failure.empty();
}

void sender(benchmark::State& state, bool fresh) {
    auto shared = backchannel::http_client();
    if (!shared) return state.SkipWithError(shared.error().c_str());
    for (auto _ : state) {
        for (int i = 0; i < requests_per_round; ++i) {
            if (fresh) {
                auto own = backchannel::http_client();
                if (!own || !send_one(state, *own)) return;
            } else if (!send_one(state, *shared)) {
                return;
            }
        }
    }
    state.counters["requests"] = requests_per_round;
}

void curl(benchmark::State& state, bool fresh) {
    long connects = 0;
    for (auto _ : state) {
        auto round = bench_curl::run_round(bed()->config_path(fresh), requests_per_round);
        connects = round.connects;
        if (!round.failure.empty()) return state.SkipWithError(round.failure.c_str());
    }
    state.counters["requests"] = requests_per_round;
    state.counters["connections"] = static_cast<double>(connects);
}

void curl_start(benchmark::State& state) {
    const std::vector<std::string> argv = {"curl", "--version"};
    for (auto _ : state) {
        if (testing_support::run_command(argv).exit_code != 0) return state.SkipWithError("curl --version failed");
    }
    state.counters["requests"] = 1;
}

void sender_reused(benchmark::State& state) { sender(state, false); }
void sender_fresh(benchmark::State& state) { sender(state, true); }
void curl_reused(benchmark::State& state) { curl(state, false); }
void curl_fresh(benchmark::State& state) { curl(state, true); }

BENCHMARK(sender_reused)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_reused)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sender_fresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_fresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curl_start)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console report, then the time per request of each pair and their ratio.
void print_summary(const bench_report::PerRequest& report) {
    std::printf("\nclient-credentials token request (client_secret_basic), %d a round, median of %zu runs\n",
                requests_per_round, report.repetitions());
    std::printf("%-20s %12s %12s %8s\n", "", "sender ms", "curl ms", "ratio");
    for (const char* pair : {"reused", "fresh"}) {
        double ours = report.median_ms(std::string("sender_") + pair),
               theirs = report.median_ms(std::string("curl_") + pair);
        std::printf("%-20s %12.3f %12.3f %8.3f\n", pair, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    }
    double start = report.median_ms("curl_start");
    std::printf("curl start-up: %.3f ms a process, %.4f ms a request of a round (included in curl's times)\n", start,
                start / requests_per_round);
}

}  // namespace

int main(int argc, char** argv) { return bench_report::run_with(bed(), argc, argv, print_summary); }
