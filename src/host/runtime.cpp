#include "host/runtime.hpp"

#include <utility>
#include <variant>

#include "crypto/secret.hpp"
#include "host/lines.hpp"

namespace host {

Runtime::Runtime(state::AppState& state, commands::Shell& shell)
    : keep_running_(boost::asio::make_work_guard(runtime_)),
      dispatcher_({state, shell, blocking_.get_executor()}, runtime_.get_executor()) {
    for (int i = 0; i < runtime_threads; ++i) runners_.emplace_back([this] { runtime_.run(); });
}

void Runtime::serve_line(std::string& line, const Reply& reply) {
    auto request = read_request(line);
    crypto::wipe(line);
    if (auto* bad = std::get_if<BadLine>(&request)) {
        reply(answer_line(bad->id, commands::Answer::failure(bad->why)));
        return;
    }
    auto& call = std::get<Request>(request);
    const auto id = call.id;
    const bool handled = dispatcher_.invoke(call.command, std::move(call.args),
                                            [reply, id](commands::Answer answer) { reply(answer_line(id, answer)); });
    if (!handled) reply(answer_line(id, commands::Answer::failure(commands::not_found_text(call.command))));
}

void Runtime::stop() {
    keep_running_.reset();
    for (auto& runner : runners_)
        if (runner.joinable()) runner.join();
    blocking_.join();
}

}  // namespace host
