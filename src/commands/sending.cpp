// send_step: one step of a live run carried through the engine, the browser
// and the store.

#include "commands/pending.hpp"
#include "commands/tasks.hpp"

namespace commands {

Task<model::Run> send_step(Context&, std::string, model::StepKey, std::optional<model::HttpRequest>) {
    co_return error::fail(not_available("send_step"));
}

}  // namespace commands
