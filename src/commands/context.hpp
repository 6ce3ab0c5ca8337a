#pragma once
// What the shell hands a command beside its arguments: the application
// state, the application handle (identity, data directory, file dialogs) and
// the pool for blocking work (dialog waits, the network's blocking calls).

#include <boost/asio/any_io_executor.hpp>

#include "commands/shell.hpp"
#include "state/state.hpp"

namespace commands {

struct Context {
    state::AppState& state;
    commands::Shell& shell;
    boost::asio::any_io_executor blocking;
};

}  // namespace commands
