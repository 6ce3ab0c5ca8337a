#pragma once
// The desktop program's shell over GTK: native file dialogs, the main
// window's title and the per-user data directory. The dialogs may be called
// from any thread but the GTK one's loop; they are shown on the GTK thread
// and the caller waits for the answer.

#include <gtk/gtk.h>

#include "commands/shell.hpp"

namespace app {

class GtkShell final : public commands::Shell {
public:
    const files::AppPaths& paths() const override { return paths_; }
    commands::Chosen open_file(const commands::FileDialog& dialog) override;
    commands::Chosen save_file(const commands::FileDialog& dialog) override;
    error::Result<error::Unit, std::string> set_main_title(std::string_view title) override;

    // The window labelled `main` once it exists; the dialogs' parent.
    void set_main_window(GtkWindow* window) { main_window_ = window; }

private:
    commands::Chosen choose(const commands::FileDialog& dialog, GtkFileChooserAction action);

    files::AppPaths paths_;
    GtkWindow* main_window_ = nullptr;
};

}  // namespace app
