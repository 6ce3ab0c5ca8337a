#pragma once
// The program's side of the command bridge: the script message handler that
// hands each call of the page to the command dispatcher and replies with the
// answer line, on the GTK thread, exactly once.

#include <webkit2/webkit2.h>

#include "commands/dispatcher.hpp"

namespace app {

// `dispatcher` must outlive the content manager.
void install_bridge(WebKitUserContentManager* content, commands::Dispatcher& dispatcher);

}  // namespace app
