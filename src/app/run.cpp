#include "app/run.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "app/automation.hpp"
#include "app/bridge.hpp"
#include "app/context.hpp"
#include "app/desktop_look.hpp"
#include "app/gtk_shell.hpp"
#include "app/main_window.hpp"
#include "app/page_lock.hpp"
#include "app/scheme.hpp"
#include "app/web_data.hpp"
#include "host/runtime.hpp"
#include "host/signals.hpp"
#include "host/startup.hpp"

namespace app {

namespace {

#ifdef QUORVELLE_DEVELOPMENT
constexpr Build this_build = Build::development;
#else
constexpr Build this_build = Build::release;
#endif

[[noreturn]] void fail_start(const std::string& message) {
    std::cerr << message << '\n';
    std::cerr.flush();
    std::_Exit(host::failure_status);
}

// The window and the web process draw in software (the view renders without
// hardware acceleration), so GTK need not set up OpenGL in either: its probe
// of the display's GL visuals loads the GL driver, and makes the X server
// load its own. The web processes inherit the setting; a value the user set
// stays.
void disable_gtk_gl() { g_setenv("GDK_GL", "disable", FALSE); }

// The window shows what the web process painted in software and handed over
// in shared memory: the program needs no EGL display of its own, yet a new
// context makes one, which loads the GL driver (some 15 MB and tens of
// milliseconds before the first load). GLVND is offered no vendor for that
// moment only: the web processes, started by the first load, inherit the
// environment as it was and make their own. A value the user set stays.
WebKitWebContext* new_context_without_egl(WebKitWebsiteDataManager* data) {
    constexpr const char* vendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
    const bool chosen = g_getenv(vendors) != nullptr;
    if (!chosen) g_setenv(vendors, "/dev/null", TRUE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    if (!chosen) g_unsetenv(vendors);
    return context;
}

// The page's local storage is kept beside the data directory; when the
// user's directories are unknown it lives for this run only.
WebKitWebContext* create_web_context(const files::AppPaths& paths) {
    auto dirs = web_data_dirs(paths.environment(), paths.identifier());
    WebKitWebsiteDataManager* data =
        dirs ? webkit_website_data_manager_new("base-data-directory", dirs->data.c_str(), "base-cache-directory",
                                               dirs->cache.c_str(), nullptr)
             : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = new_context_without_egl(data);
    g_object_unref(data);
    return context;
}

}  // namespace

int run(int argc, char** argv) {
    if (auto watching = host::end_on_signals(); !watching) fail_start(watching.error());
    const bool automation = automation_asked(argc, argv);
    auto context = build_on_context_thread([] { return build_context(this_build); });
    if (!context) fail_start(context.error());

    disable_gtk_gl();
    if (!gtk_init_check(nullptr, nullptr)) fail_start("error while running application: cannot open a display");

    GtkShell shell;
    WebKitWebContext* web_context = create_web_context(shell.paths());
    if (this_build == Build::release) register_page_scheme(web_context, context->content_security_policy);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    MainWindow main = create_main_window(context->window, web_context, content, automation);
    lock_to_origin(main.view, web_context, context->page_origin);
    if (automation) allow_automation(web_context, main.window, main.view, context->identity);
    shell.set_main_window(main.window);

    auto app_state = host::app_setup(shell);
    if (!app_state) fail_start(app_state.error());

    host::Runtime runtime(**app_state, shell);
    install_bridge(content, main.view, context->page_origin, runtime);
    webkit_web_view_load_uri(main.view, context->window.entry.c_str());
    // The web process starts while the look is read and the window shown:
    // the portal's answer and the theme it may reload are off the path to
    // the first paint, and the scheme reaches the page before its styles.
    follow_desktop_colour_scheme();
    gtk_widget_show_all(GTK_WIDGET(main.window));
    gtk_main();

    // Every change was written when it was made, and the secrets end with
    // the process: long commands still running do not hold the exit. An
    // ending signal being handled now ends the program itself; otherwise
    // the open browser step is wound down as a signal would: it closes its
    // browser, removes its profile and stores its outcome. Held by this
    // thread, the loop's context only queues the answers of the commands
    // that end meanwhile: none touches the closed view.
    host::settle_signals();
    g_main_context_acquire(g_main_context_default());
    runtime.wind_down();
    std::cout.flush();
    std::_Exit(0);
}

}  // namespace app
