#pragma once
// The headless driver's shell: no window; the file dialogs are answered from
// the environment, QUORVELLE_CMD_OPEN_PATH and QUORVELLE_CMD_SAVE_PATH giving
// the chosen path and an unset (or empty) variable meaning that the user
// cancelled.

#include "commands/shell.hpp"

namespace cmd {

class EnvironmentShell final : public commands::Shell {
public:
    const files::AppPaths& paths() const override { return paths_; }
    commands::Chosen open_file(const commands::FileDialog& dialog) override;
    commands::Chosen save_file(const commands::FileDialog& dialog) override;
    // There is no window to title.
    error::Result<error::Unit, std::string> set_main_title(std::string_view) override { return error::Unit{}; }

private:
    files::AppPaths paths_;
};

}  // namespace cmd
