// The yardstick of the window benchmark: a minimal GTK window holding a
// WebKitWebView with default settings, the window's size alike, showing the
// least document that paints content (one line of text). A view that loads
// nothing starts no web process and never paints a page, so it would be no
// yardstick for a window that does both.
// With --never the view renders without hardware acceleration.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
    GtkWidget* view = webkit_web_view_new();
    if (argc > 1 && std::strcmp(argv[1], "--never") == 0)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>Quorvelle</title><p>Quorvelle</p>",
                              nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
