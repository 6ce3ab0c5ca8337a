#pragma once
// The page's `prefers-color-scheme` follows the desktop: the settings
// portal's colour scheme where a portal answers, else the GTK theme; with no
// preference the page is dark. The web view takes its scheme from the GTK
// settings, so the choice is written there, and again whenever the portal
// announces a change.

namespace app {

// Call once after GTK is initialised, before the view is shown.
void follow_desktop_colour_scheme();

}  // namespace app
