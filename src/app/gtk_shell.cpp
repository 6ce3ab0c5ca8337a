/*
 * Shows native file dialogs for callers on other threads and sets the main window's title. A
 * request is packed into a `DialogCall` on the caller's stack, run on the GTK main context, and
 * answered through a promise on which the caller blocks. The dialog and the call are passed by
 * pointer, so that wait is also what keeps them alive.
 */
#include "app/gtk_shell.hpp"

#include <future>

namespace app {

namespace {

commands::Chosen show_dialog(GtkWindow* parent, const commands::FileDialog& dialog, GtkFileChooserAction action) {
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(dialog.title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    for (const auto& filter : dialog.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (dialog.file_name) gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
    }
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    // Starts as a success without a path, so a dialog that is cancelled or closed is no failure.
    commands::Chosen chosen = std::optional<std::filesystem::path>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* file_name = gtk_file_chooser_get_filename(chooser);
        // GTK gives no file name for a choice without a local path, such as some remote places.
        if (file_name == nullptr) {
            chosen = error::fail(std::string("the chosen file is not a local file"));
        } else {
            chosen = std::optional<std::filesystem::path>(file_name);
            g_free(file_name);
        }
    }
    g_object_unref(native);
    return chosen;
}

struct DialogCall {
    GtkWindow* parent;
    const commands::FileDialog* dialog;
    GtkFileChooserAction action;
    std::promise<commands::Chosen> answer;
};

// Setting the answer must be the last use of `call`: the waiting caller may then return and end
// the stack frame that holds it. G_SOURCE_REMOVE keeps the loop from running this again with that
// dead pointer.
gboolean run_dialog_call(gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    call->answer.set_value(show_dialog(call->parent, *call->dialog, call->action));
    return G_SOURCE_REMOVE;
}

}  // namespace

commands::Chosen GtkShell::choose(const commands::FileDialog& dialog, GtkFileChooserAction action) {
    DialogCall call{main_window_, &dialog, action, {}};
    // The future is taken before the call is handed over, since the answer may already be set when
    // the invoke returns.
    auto answered = call.answer.get_future();
    // Runs at once on the GTK thread, else is queued onto its loop.
    g_main_context_invoke(nullptr, run_dialog_call, &call);
    return answered.get();
}

commands::Chosen GtkShell::open_file(const commands::FileDialog& dialog) {
    return choose(dialog, GTK_FILE_CHOOSER_ACTION_OPEN);
}

commands::Chosen GtkShell::save_file(const commands::FileDialog& dialog) {
    return choose(dialog, GTK_FILE_CHOOSER_ACTION_SAVE);
}

error::Result<error::Unit, std::string> GtkShell::set_main_title(std::string_view title) {
    // Before the window exists, a title is dropped and still counts as success.
    if (main_window_ == nullptr) return error::Unit{};
    // GTK needs a terminated string, which a string_view does not promise.
    gtk_window_set_title(main_window_, std::string(title).c_str());
    return error::Unit{};
}

}  // namespace app
