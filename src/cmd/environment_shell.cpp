/*
 * Answers each file dialog from its own environment variable, read anew on every call, whatever
 * the dialog asks for.
 */
#include "cmd/environment_shell.hpp"

#include <cstdlib>

namespace cmd {

namespace {

commands::Chosen chosen_from(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable can be set yet empty, so null alone is not enough to test.
    if (value == nullptr || *value == '\0') return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(value);
}

}  // namespace

commands::Chosen EnvironmentShell::open_file(const commands::FileDialog&) {
    return chosen_from("QUORVELLE_CMD_OPEN_PATH");
}

commands::Chosen EnvironmentShell::save_file(const commands::FileDialog&) {
    return chosen_from("QUORVELLE_CMD_SAVE_PATH");
}

}  // namespace cmd
