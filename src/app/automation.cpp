/*
 * Lets a WebDriver session take over a window that already exists. One Driven record travels as
 * user data through the signal handlers: the start of a session describes the program and connects
 * the request for a view, which is answered with the existing view, and the view's close signal
 * destroys the window.
 */
#include "app/automation.hpp"

#include <cstdio>
#include <string_view>

namespace app {

namespace {

// Owns none of the three; they must stay alive as long as the signals can fire.
struct Driven {
    GtkWindow* window;
    WebKitWebView* view;
    const Identity* identity;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) { return static_cast<Driven*>(data)->view; }

// "0.1.0" as the three numbers the session reports.
void set_version(WebKitApplicationInfo* info, const std::string& version) {
    // The zeros stand for what sscanf does not fill: "1.2" reports 1, 2, 0.
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch);
    webkit_application_info_set_version(info, major, minor, patch);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* driven = static_cast<Driven*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, driven->identity->name.c_str());
    set_version(info, driven->identity->version);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Connected here because the signal belongs to the session, which exists only from this
    // moment.
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), driven);
}

void on_view_close(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(static_cast<Driven*>(data)->window));
}

}  // namespace

bool automation_asked(int argc, char** argv) {
    // Starts after the program's name; the null test must come first, as a string_view cannot be
    // made from a null pointer.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--automation") return true;
    return false;
}

void allow_automation(WebKitWebContext* context, GtkWindow* window, WebKitWebView* view, const Identity& identity) {
    auto* driven = new Driven{window, view, &identity};  // lives as long as the context
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), driven);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), driven);
}

}  // namespace app
