/*
 * Carries a request line from read_request through the dispatcher to the reply, on an io_context
 * run by its own threads. Ending has two separate parts: wind_down deals with browsers while
 * commands go on, and stop waits for the commands and ends the threads.
 */
#include "host/runtime.hpp"

#include <utility>
#include <variant>

#include "browser/launch.hpp"
#include "crypto/secret.hpp"
#include "host/lines.hpp"
#include "host/signals.hpp"

namespace host {

Runtime::Runtime(state::AppState& state, commands::Shell& shell)
    : state_(state),
      keep_running_(boost::asio::make_work_guard(runtime_)),
      dispatcher_({state, shell, blocking_.get_executor()}, runtime_.get_executor()) {
    // The work guard keeps run() from returning while no command is waiting.
    for (int i = 0; i < runtime_threads; ++i) runners_.emplace_back([this] { runtime_.run(); });
    wind_down_on_signals([this] { wind_down(); });
}

Runtime::~Runtime() {
    // A signal's wind-down that is under way ends first: it uses this runtime.
    wind_down_on_signals(nullptr);
    stop();
}

void Runtime::serve_line(std::string& line, const Reply& reply) {
    auto request = read_request(line);
    // The request holds its own copies by now, so the line can go before the command starts.
    crypto::wipe(line);
    if (auto* bad = std::get_if<BadLine>(&request)) {
        reply(answer_line(bad->id, commands::Answer::failure(bad->why)));
        return;
    }
    auto& call = std::get<Request>(request);
    // Copied into the callback, since a long command answers after `request` is gone.
    const auto id = call.id;
    const bool handled = dispatcher_.invoke(call.command, std::move(call.args),
                                            [reply, id](commands::Answer answer) { reply(answer_line(id, answer)); });
    if (!handled) reply(answer_line(id, commands::Answer::failure(commands::not_found_text(call.command))));
}

void Runtime::wind_down() {
    if (state_.browser().open_claims() > 0) {
        (void)state_.cancel_browser();
        (void)state_.browser().wait_released(wind_down_limit);
    }
    // Runs even when the wait above timed out.
    browser::end_open_browsers();
}

void Runtime::stop() {
    keep_running_.reset();
    // The runners end before the pool is joined, as commands still running may need it. The
    // joinable check lets the destructor call this again after an explicit stop.
    for (auto& runner : runners_)
        if (runner.joinable()) runner.join();
    blocking_.join();
}

}  // namespace host
