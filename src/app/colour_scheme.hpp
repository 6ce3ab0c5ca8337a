#pragma once
// Light or dark: the page follows the desktop's preference, and is dark when
// the desktop states none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class ColourScheme { dark, light };

// What the desktop tells, each part optional.
struct DesktopLook {
    // The settings portal's "color-scheme": 0 no preference, 1 dark, 2 light.
    std::optional<std::uint32_t> portal;
    // GTK_THEME ("name" or "name:variant"), which overrides the settings.
    std::optional<std::string> gtk_theme_variable;
    // The GTK settings: the theme's name, and whether a dark variant is asked for.
    std::string gtk_theme;
    bool gtk_prefers_dark = false;
};

// The portal rules where it answers with a known value. Without it the GTK
// theme speaks: a dark one, or a dark variant asked for, means dark; any
// other theme that was chosen means light; GTK's own default theme, which
// nobody chose, is no preference.
ColourScheme choose_colour_scheme(const DesktopLook& look);

// The light theme beside a GTK theme named dark ("Arc-Dark" -> "Arc"), the
// suffix told in any case; none for a theme not named so.
std::optional<std::string> light_sibling(std::string_view theme);

}  // namespace app
