#pragma once
// The program's side of the command bridge: the script message handler that
// hands each call of the page to the runtime's serve_line and replies with
// the answer line, on the GTK thread, exactly once. Only the page is served: the
// bridge's script goes into the top frame alone, and only while it shows the
// page's origin; a call that arrives while the view shows anything else is
// refused unread.

#include <webkit2/webkit2.h>

#include <string>

#include "host/runtime.hpp"

namespace app {

// What a refused call's promise is rejected with.
inline constexpr const char* bridge_refusal = "the command bridge serves the program's own page only";

// `runtime` and `origin` must outlive the content manager and the view.
void install_bridge(WebKitUserContentManager* content, WebKitWebView* view, const std::string& origin,
                    host::Runtime& runtime);

}  // namespace app
