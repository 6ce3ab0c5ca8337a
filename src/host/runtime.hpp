#pragma once
// What runs the commands in both programs: the asynchronous runtime that runs
// the long commands on a few threads, the pool for their blocking work (file
// dialogs' waits, the back channel's requests), the dispatcher over them, and
// the one routine that serves a request line, whichever door it came in by:
// a line of quorvelle-cmd's standard input or a call of the page through the
// desktop program's script-message bridge.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commands/dispatcher.hpp"
#include "commands/shell.hpp"
#include "state/state.hpp"

namespace host {

class Runtime {
public:
    // Receives one answer line (no line break), on whichever thread the
    // command ended.
    using Reply = std::function<void(std::string line)>;

    // How long the open browser step is given to end at the program's end:
    // its browser is asked to close (5 s), then killed (5 s), then its
    // profile is removed (up to 5.5 s), and then its outcome is stored.
    static constexpr std::chrono::seconds wind_down_limit{20};

    // `state` and `shell` must outlive the runtime. An ending signal winds
    // the runtime down (see wind_down) before it ends the program.
    Runtime(state::AppState& state, commands::Shell& shell);
    // Waits for the commands still running.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Serves one request line: reads it and overwrites it (it may carry a
    // secret), then answers exactly once: the command's answer, an "err" with
    // the reason for a line that is no request, or "Command {} not found"
    // for a name that matches no command. Short commands have answered when
    // this returns; long ones answer later from the runtime's threads.
    void serve_line(std::string& line, const Reply& reply);

    // Lets the runtime run out: returns once every command has answered.
    void stop();

    // For the program's end, from any thread, the same for a closed window
    // and for an ending signal: the open browser step is cancelled, so that
    // it closes its browser, removes its profile and stores its outcome,
    // and is waited for up to wind_down_limit; then every browser still
    // running is killed with its process group and its profile removed. No
    // browser starts afterwards. Blocks; the commands go on running.
    void wind_down();

private:
    static constexpr int runtime_threads = 4;
    static constexpr int blocking_threads = 4;

    state::AppState& state_;
    boost::asio::io_context runtime_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    boost::asio::thread_pool blocking_{blocking_threads};
    std::vector<std::thread> runners_;
    commands::Dispatcher dispatcher_;
};

}  // namespace host
