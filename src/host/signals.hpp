#pragma once
// The signals that ask the program to end: SIGTERM, SIGINT and SIGHUP. Their
// handler only tells a thread of their own, which winds the program down as
// a closed window does (the runtime's wind_down: the open browser step ends
// and stores its outcome, every browser is ended with its whole process
// group and its profile removed), then ends the program by the same signal.
// No other work happens in the signal handler.

#include <functional>
#include <optional>
#include <string>

#include "error/result.hpp"

namespace host {

// Call first in main, before any browser can start. The failure is the text
// to print before exiting with failure_status. A return from main settles the
// signals by itself (settle_signals is registered with atexit).
error::Result<error::Unit, std::string> end_on_signals();

// What the signal's thread runs before it ends the program; without one it
// ends the open browsers itself (browser::end_open_browsers). Set by the
// runtime, which clears it before it goes: clearing waits for a wind-down
// under way, which then ends the program.
void wind_down_on_signals(std::function<void()> wind_down);

// For an exit of the program's own: while an ending signal is being
// handled, waits for it to end the program (by that signal); a signal that
// comes later is not handled any more. Call once, right before exiting.
void settle_signals();

// The next signal number the handler wrote to the pipe `fd`; none once the
// pipe cannot be read (closed, or failing with anything but EINTR).
std::optional<int> read_ending_signal(int fd);

}  // namespace host
