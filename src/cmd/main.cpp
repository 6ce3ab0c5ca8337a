// quorvelle-cmd: the program's commands without a window, for tests and
// benchmarks. One JSON request per line on standard input, exactly one JSON
// answer line per request on standard output and nothing else there. Short
// commands answer in order; long ones run concurrently and answer when they
// finish. End of input waits for the commands still running, then exits 0.

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "cmd/environment_shell.hpp"
#include "commands/dispatcher.hpp"
#include "crypto/secret.hpp"
#include "driver/requests.hpp"
#include "startup/signals.hpp"
#include "startup/startup.hpp"

namespace {

// Threads of the async runtime that runs the long commands, and of the pool
// for their blocking work.
constexpr int runtime_threads = 4;
constexpr int blocking_threads = 4;

// Answers come from the main thread and from the runtime's threads: one
// whole line at a time.
class AnswerLines {
public:
    void write(const nlohmann::json& id, const commands::Answer& answer) {
        std::string line = driver::answer_line(id, answer);
        line += '\n';
        std::lock_guard lock(mutex_);
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::cout.flush();
    }

private:
    std::mutex mutex_;
};

}  // namespace

int main() {
    if (auto watching = startup::end_on_signals(); !watching) {
        std::cerr << watching.error() << '\n';
        return startup::failure_status;
    }
    // A reader that went away must not kill the commands still running.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    // Reading a request must not flush standard output from the main thread:
    // the runtime's threads write answers there at the same time, and only
    // under AnswerLines' lock.
    std::cin.tie(nullptr);

    cmd::EnvironmentShell shell;
    auto app_state = startup::app_setup(shell);
    if (!app_state) {
        std::cerr << app_state.error() << '\n';
        return startup::failure_status;
    }

    boost::asio::io_context runtime;
    auto keep_running = boost::asio::make_work_guard(runtime);
    boost::asio::thread_pool blocking(blocking_threads);
    std::vector<std::thread> runners;
    for (int i = 0; i < runtime_threads; ++i) runners.emplace_back([&runtime] { runtime.run(); });

    commands::Dispatcher dispatcher({**app_state, shell, blocking.get_executor()}, runtime.get_executor());
    AnswerLines out;

    std::string line;
    while (std::getline(std::cin, line)) {
        auto request = driver::read_request(line);
        crypto::wipe(line);  // it may carry a secret
        if (auto* bad = std::get_if<driver::BadLine>(&request)) {
            out.write(bad->id, commands::Answer::failure(bad->why));
            continue;
        }
        auto& call = std::get<driver::Request>(request);
        auto id = call.id;
        bool handled = dispatcher.invoke(call.command, std::move(call.args),
                                         [&out, id](commands::Answer answer) { out.write(id, answer); });
        if (!handled) out.write(id, commands::Answer::failure(commands::not_found_text(call.command)));
    }

    keep_running.reset();
    for (auto& runner : runners) runner.join();
    blocking.join();
    return 0;
}
