#include "app/colour_scheme.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace app {

namespace {

// The theme that GTK falls back to when nothing chose one.
constexpr std::string_view gtk_default_theme = "Adwaita";

bool names_dark_variant(std::string theme) {
    std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });
    return theme.ends_with("-dark") || theme.ends_with(":dark");
}

}  // namespace

ColourScheme choose_colour_scheme(const DesktopLook& look) {
    if (look.portal == 1u) return ColourScheme::dark;
    if (look.portal == 2u) return ColourScheme::light;
    if (look.portal == 0u) return ColourScheme::dark;
    if (look.gtk_theme_variable && !look.gtk_theme_variable->empty())
        return names_dark_variant(*look.gtk_theme_variable) ? ColourScheme::dark : ColourScheme::light;
    if (look.gtk_prefers_dark || names_dark_variant(look.gtk_theme)) return ColourScheme::dark;
    if (look.gtk_theme.empty() || look.gtk_theme == gtk_default_theme) return ColourScheme::dark;
    return ColourScheme::light;
}

}  // namespace app
