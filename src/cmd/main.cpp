// quorvelle-cmd: the program's commands without a window, for tests and
// benchmarks. One JSON request per line on standard input, exactly one JSON
// answer line per request on standard output and nothing else there. Short
// commands answer in order; long ones run concurrently and answer when they
// finish. End of input waits for the commands still running, then exits 0.

#include <csignal>
#include <iostream>
#include <mutex>
#include <string>

#include "cmd/environment_shell.hpp"
#include "host/lines.hpp"
#include "host/runtime.hpp"
#include "host/signals.hpp"
#include "host/startup.hpp"

int main() {
    if (auto watching = host::end_on_signals(); !watching) {
        std::cerr << watching.error() << '\n';
        return host::failure_status;
    }
    // A reader that went away must not kill the commands still running.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    // Reading a request must not flush standard output from the main thread:
    // the runtime's threads write answers there at the same time, and only
    // under the answer lock.
    std::cin.tie(nullptr);

    cmd::EnvironmentShell shell;
    auto app_state = host::app_setup(shell);
    if (!app_state) {
        std::cerr << app_state.error() << '\n';
        return host::failure_status;
    }

    // Answers come from the main thread and from the runtime's threads: one
    // whole line at a time.
    std::mutex answer_lock;
    const host::Runtime::Reply write_answer = [&answer_lock](std::string line) {
        line += '\n';
        std::lock_guard lock(answer_lock);
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::cout.flush();
    };

    host::Runtime runtime(**app_state, shell);
    std::string line;
    while (host::read_line(std::cin, line)) runtime.serve_line(line, write_answer);
    runtime.stop();
    return 0;
}
