#pragma once
// Driving the window from outside, for the window tests: with `--automation`
// the web context accepts a WebDriver session, which gets the main window's
// view (created as controlled by automation), and the session's closing of
// that view closes the window. Nothing else changes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"

namespace app {

// Whether the command line asks for automation; every other argument is ignored.
bool automation_asked(int argc, char** argv);

// `identity` must outlive the context.
void allow_automation(WebKitWebContext* context, GtkWindow* window, WebKitWebView* view, const Identity& identity);

}  // namespace app
