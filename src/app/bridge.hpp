#pragma once
// The program's side of the command bridge: the script message handler that
// hands each call of the page to the runtime's serve_line and replies with
// the answer line, on the GTK thread, exactly once.

#include <webkit2/webkit2.h>

#include "host/runtime.hpp"

namespace app {

// `runtime` must outlive the content manager.
void install_bridge(WebKitUserContentManager* content, host::Runtime& runtime);

}  // namespace app
