/*
 * Chooses dark or light by asking the portal, the theme variable and the GTK settings in turn,
 * where the first that decides wins, and derives a dark theme's light name.
 */
#include "app/colour_scheme.hpp"

#include <string_view>

#include "text/ascii.hpp"

namespace app {

namespace {

// The theme that GTK falls back to when nothing chose one.
constexpr std::string_view gtk_default_theme = "Adwaita";

constexpr std::string_view dark_suffix = "-dark";

bool names_dark_variant(std::string_view theme) {
    const std::string lower = text::ascii::to_lower(theme);
    return lower.ends_with(dark_suffix) || lower.ends_with(":dark");
}

}  // namespace

ColourScheme choose_colour_scheme(const DesktopLook& look) {
    // Any other portal value leaves the choice to GTK.
    if (look.portal == 0u || look.portal == 1u) return ColourScheme::dark;
    if (look.portal == 2u) return ColourScheme::light;
    // A filled variable settles it: "Adwaita" here means light even when GTK prefers dark.
    if (look.gtk_theme_variable && !look.gtk_theme_variable->empty())
        return names_dark_variant(*look.gtk_theme_variable) ? ColourScheme::dark : ColourScheme::light;
    if (look.gtk_prefers_dark || names_dark_variant(look.gtk_theme)) return ColourScheme::dark;
    if (look.gtk_theme.empty() || look.gtk_theme == gtk_default_theme) return ColourScheme::dark;
    return ColourScheme::light;
}

std::optional<std::string> light_sibling(std::string_view theme) {
    // The ":dark" form yields nothing; "Yaru-Dark" gives "Yaru", its case kept.
    if (!text::ascii::to_lower(theme).ends_with(dark_suffix)) return std::nullopt;
    return std::string(theme.substr(0, theme.size() - dark_suffix.size()));
}

}  // namespace app
