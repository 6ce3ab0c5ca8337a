#include "app/main_window.hpp"

#include <cmath>

#include "app/window_icon.hpp"

namespace app {

MainWindow create_main_window(const WindowDefinition& definition, WebKitWebContext* web_context,
                              WebKitUserContentManager* content, bool automation) {
    MainWindow main;
    main.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(main.window, static_cast<gint>(std::lround(definition.width)),
                                static_cast<gint>(std::lround(definition.height)));
    set_window_icon(main.window);
    main.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
                                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // The page is text, tables and a drawn graph: software rendering paints
    // it as fast, spends no GPU memory, and looks the same on every display.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(main.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
    g_signal_connect(main.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return main;
}

}  // namespace app
