#pragma once
// The one window, labelled `main`: a top-level GTK window of the defined
// size holding the web view that shows the stored page. Closing it ends the
// event loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"

namespace app {

struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// The view is created with `content` (its user content manager, where the
// command bridge lives) in `web_context` (where the page's scheme lives),
// marked as controlled by automation when `automation` is set. The window
// bears the program's icon.
MainWindow create_main_window(const WindowDefinition& definition, WebKitWebContext* web_context,
                              WebKitUserContentManager* content, bool automation);

}  // namespace app
