#pragma once
// The signals that ask the program to end: SIGTERM, SIGINT and SIGHUP. Their
// handler only tells a thread of their own, which ends the open browser with
// its whole process group and removes its profile, then ends the program by
// the same signal. No other work happens in the signal handler.

#include <string>

#include "error/result.hpp"

namespace host {

// Call first in main, before any browser can start. The failure is the text
// to print before exiting with failure_status. A return from main settles the
// signals by itself (settle_signals is registered with atexit).
error::Result<error::Unit, std::string> end_on_signals();

// For an exit of the program's own: while an ending signal is being
// handled, waits for it to end the program (by that signal); a signal that
// comes later is not handled any more. Call once, right before exiting.
void settle_signals();

}  // namespace host
