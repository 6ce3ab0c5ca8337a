#pragma once

namespace app {

// Builds the context on its own thread, opens the window, runs start-up and
// then the GTK event loop until the window closes. Ends the process itself:
// status 0 when the window closed, 101 when start-up failed. Of the command
// line only `--automation` is read.
int run(int argc, char** argv);

}  // namespace app
