/*
 * Turns the desktop's light or dark preference into GTK settings, once at start and again on the
 * portal's change signal. Both routes end in `apply`, which joins the portal's latest value with a
 * snapshot of the GTK settings, asks `choose_colour_scheme` for the verdict and writes it back.
 * The snapshot must be taken before the first write, or the program would read its own choice as
 * the desktop's.
 */
#include "app/desktop_look.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/colour_scheme.hpp"

namespace app {

namespace {

constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
// The portal answers at once or not at all; start-up must not wait long.
constexpr int portal_timeout_ms = 1000;

// The portal's value, unwrapped: Read answers a variant inside a variant.
std::optional<std::uint32_t> scheme_value(GVariant* value) {
    // Takes over the caller's reference. Each layer hands out a new reference to its content, so
    // the outer one is released before stepping inwards. A Read answer (<<uint32 1>>) arrives here
    // as <uint32 1> and takes one turn; a ReadOne answer arrives as plain uint32 1 and takes none.
    while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (value == nullptr) return std::nullopt;
    std::optional<std::uint32_t> scheme;
    // Another type counts as no answer, which leaves the decision to the GTK theme.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
    g_variant_unref(value);
    return scheme;
}

// Tries ReadOne, then Read for portals that lack it. Any failed call moves on to the next,
// timeouts included, so a silent portal can hold start-up for two waits of 1000 ms. The first
// answer that arrives is final, even if its value proves unusable.
std::optional<std::uint32_t> read_portal(GDBusProxy* portal) {
    for (const char* method : {"ReadOne", "Read"}) {
        GVariant* answer =
            g_dbus_proxy_call_sync(portal, method, g_variant_new("(ss)", appearance_namespace, scheme_key),
                                   G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, nullptr);
        if (answer == nullptr) continue;
        GVariant* value = nullptr;
        g_variant_get(answer, "(v)", &value);
        g_variant_unref(answer);
        return scheme_value(value);
    }
    return std::nullopt;
}

// The GTK side as the desktop set it, read before the first change of ours.
DesktopLook gtk_look(GtkSettings* settings) {
    DesktopLook look;
    if (const char* variable = std::getenv("GTK_THEME")) look.gtk_theme_variable = variable;
    gchar* theme = nullptr;
    gboolean prefers_dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &theme, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    look.gtk_theme = theme ? theme : "";
    look.gtk_prefers_dark = prefers_dark;
    // g_object_get handed out a copy of the name, which is ours to free once the look holds its
    // own.
    g_free(theme);
    return look;
}

void apply(std::optional<std::uint32_t> portal) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    // Filled on the first call and kept from then on. Were it read afresh, a dark choice written
    // below would come back as `gtk_prefers_dark` and outlive a later change of the portal to no
    // preference.
    static const DesktopLook desktop = gtk_look(settings);
    DesktopLook look = desktop;
    look.portal = portal;
    bool dark = choose_colour_scheme(look) == ColourScheme::dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    // A light preference over a theme named dark: its light sibling.
    if (auto light = dark ? std::nullopt : light_sibling(look.gtk_theme))
        g_object_set(settings, "gtk-theme-name", light->c_str(), nullptr);
}

void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0) return;
    const char* changed_namespace = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows the strings from `parameters`, while "v" gives a reference of our own. Both
    // branches must therefore dispose of `value`: `scheme_value` consumes it in the first, the
    // second releases it.
    g_variant_get(parameters, "(&s&sv)", &changed_namespace, &key, &value);
    if (g_strcmp0(changed_namespace, appearance_namespace) == 0 && g_strcmp0(key, scheme_key) == 0) {
        apply(scheme_value(value));
    } else if (value != nullptr) {
        g_variant_unref(value);
    }
}

}  // namespace

void follow_desktop_colour_scheme() {
    // No session bus, no portal: the GTK theme alone speaks.
    GDBusProxy* portal =
        g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SESSION,
                                      GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                      G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION),
                                      nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", nullptr, nullptr);
    if (portal == nullptr) {
        apply(std::nullopt);
        return;
    }
    apply(read_portal(portal));
    // Kept for the program's life: it carries the change announcements.
    g_signal_connect(portal, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
}

}  // namespace app
