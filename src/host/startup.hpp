#pragma once
// The start-up hook, the same in the desktop program and the headless
// driver, run once before any command: the data root (created), the store,
// the application state around them, the sweep of stale browser profiles on
// a detached thread, and the main window's title. The first step that fails
// ends start-up; the failure is the text that the program prints before it
// exits with status 101.

#include <memory>
#include <string>
#include <string_view>

#include "commands/shell.hpp"
#include "error/result.hpp"
#include "state/state.hpp"

namespace host {

// The exit status of a failed start-up.
inline constexpr int failure_status = 101;

// "Failed to setup app: error encountered during setup hook: {}".
std::string setup_failure_text(std::string_view message);

error::Result<std::unique_ptr<state::AppState>, std::string> app_setup(commands::Shell& shell);

}  // namespace host
