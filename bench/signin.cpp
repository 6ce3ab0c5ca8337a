// A whole browser sign-in through the browsing session: from the launch of
// the browser to the caught redirect (the measured time), and on to the
// browser closed and its profile removed (the counter launch_to_closed_ms).
// bench/signin_vs_playwright.sh starts the provider and sets:
//   QUORVELLE_CHROME               the browser (the tests' headless wrapper)
//   QUORVELLE_BENCH_SIGNIN_URL     the authorization request to open
//   QUORVELLE_BENCH_REDIRECT_URI   the redirect URI to catch
//   QUORVELLE_BENCH_RUNS           sign-ins to time (default 5)
// The caught page is closed at once, as the comparison closes its browser.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "browser/finder.hpp"
#include "browser/session.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Times {
    std::optional<double> caught_ms;  // none when the session did not catch
    double closed_ms = 0;
    std::string problem;
};

// One sign-in on a runtime of four threads, as the program runs it.
Times sign_in(const std::string& executable, const std::string& url, const std::string& redirect_uri) {
    Times times;
    asio::io_context io;
    browser::BrowseOptions options;
    options.catch_pause = std::chrono::milliseconds(0);
    const auto start = Clock::now();
    options.on_end = [&](const browser::Ended& end) {
        if (std::holds_alternative<browser::Ended::Caught>(end.how))
            times.caught_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    auto [cancel, listener] = async::make_oneshot<error::Unit>();
    auto session = [&, listener = std::move(listener)]() mutable -> asio::awaitable<void> {
        auto outcome = co_await browser::browse(executable, url, redirect_uri, std::move(listener), 0, false, options);
        times.closed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!outcome) times.problem = outcome.error();
    };
    asio::co_spawn(io, std::move(session), [&](std::exception_ptr fault) {
        if (fault) times.problem = "the session threw";
    });
    std::vector<std::thread> pool;
    for (int i = 0; i < 3; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& thread : pool) thread.join();
    return times;
}

void signin_launch_to_caught(benchmark::State& state) {
    const std::string url = env("QUORVELLE_BENCH_SIGNIN_URL");
    const std::string redirect_uri = env("QUORVELLE_BENCH_REDIRECT_URI");
    auto executable = browser::find_chromium();
    if (url.empty() || redirect_uri.empty() || !executable) {
        state.SkipWithError(
            "set QUORVELLE_CHROME, QUORVELLE_BENCH_SIGNIN_URL and QUORVELLE_BENCH_REDIRECT_URI "
            "(bench/signin_vs_playwright.sh does)");
        return;
    }
    double closed_total = 0;
    for (auto _ : state) {
        Times times = sign_in(executable->string(), url, redirect_uri);
        if (!times.caught_ms) {
            state.SkipWithError(times.problem.empty() ? "the sign-in was not caught" : times.problem.c_str());
            return;
        }
        state.SetIterationTime(*times.caught_ms / 1000.0);
        closed_total += times.closed_ms;
    }
    state.counters["launch_to_closed_ms"] = benchmark::Counter(closed_total / static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string runs_text = env("QUORVELLE_BENCH_RUNS");
    const int runs = runs_text.empty() ? 5 : std::max(1, std::atoi(runs_text.c_str()));
    benchmark::RegisterBenchmark("signin_launch_to_caught", signin_launch_to_caught)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(runs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
