#pragma once
// The one command handler that the shell calls for every call of the page:
// finds the command by its exact name, then either runs it in place (the
// main thread's commands, one at a time, in the order of the calls) or moves
// the whole call into a task on the async runtime and returns at once.
// Every handled call is answered exactly once.

#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "commands/answer.hpp"
#include "commands/context.hpp"

namespace commands {

// "Command {} not found": the shell's failure of a call whose name matches no
// command.
std::string not_found_text(std::string_view name);

class Dispatcher {
public:
    // `tasks` runs the long commands; it must outlive every task it was given.
    Dispatcher(Context context, boost::asio::any_io_executor tasks) : context_(context), tasks_(std::move(tasks)) {}

    // True when the call was handled: `respond` then gets its answer, before
    // this returns for a main-thread command, later from the task otherwise.
    // False when the name matches no command: nothing ran, nothing was read,
    // and `respond` is never called.
    bool invoke(std::string_view name, nlohmann::json args, Responder respond);

private:
    Context context_;
    boost::asio::any_io_executor tasks_;
};

}  // namespace commands
