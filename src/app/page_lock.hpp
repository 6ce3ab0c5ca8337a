#pragma once
// Keeps the window on its own page. The page may not leave its origin (by a
// link, a dropped file, `location` or `window.open`), open other windows,
// download, or be granted a permission; its context menu offers nothing that
// reloads or leaves the page, since a reload would lose an open browser
// step's Cancel.

#include <webkit2/webkit2.h>

#include <string>

namespace app {

// `origin` must outlive the view and the context.
void lock_to_origin(WebKitWebView* view, WebKitWebContext* context, const std::string& origin);

// Whether the context menu keeps an entry of this action.
bool offered_in_context_menu(WebKitContextMenuAction action);

}  // namespace app
