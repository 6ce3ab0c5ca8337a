#include "app/run.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "app/bridge.hpp"
#include "app/context.hpp"
#include "app/gtk_shell.hpp"
#include "app/main_window.hpp"
#include "app/scheme.hpp"
#include "browser/launch.hpp"
#include "host/runtime.hpp"
#include "host/signals.hpp"
#include "host/startup.hpp"

namespace app {

namespace {

[[noreturn]] void fail_start(const std::string& message) {
    std::cerr << message << '\n';
    std::cerr.flush();
    std::_Exit(host::failure_status);
}

}  // namespace

int run() {
    if (auto watching = host::end_on_signals(); !watching) fail_start(watching.error());
    auto context = build_on_context_thread(build_context);
    if (!context) fail_start(context.error());

    if (!gtk_init_check(nullptr, nullptr)) fail_start("error while running application: cannot open a display");

    GtkShell shell;
    WebKitWebContext* web_context = webkit_web_context_new();
    register_page_scheme(web_context, context->content_security_policy);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    MainWindow main = create_main_window(context->window, web_context, content);
    shell.set_main_window(main.window);

    auto app_state = host::app_setup(shell);
    if (!app_state) fail_start(app_state.error());

    host::Runtime runtime(**app_state, shell);
    install_bridge(content, runtime);
    std::string entry = std::string(page_origin) + context->window.entry;
    webkit_web_view_load_uri(main.view, entry.c_str());
    gtk_widget_show_all(GTK_WIDGET(main.window));
    gtk_main();

    // Every change was written when it was made, and the secrets end with
    // the process: nothing to wind down but a browser still open, and long
    // commands still running must not hold the exit.
    host::settle_signals();
    browser::end_open_browsers();
    std::cout.flush();
    std::_Exit(0);
}

}  // namespace app
