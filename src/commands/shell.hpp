#pragma once
// What the commands need of the program around them: the application's
// identity, where its per-user data lives, the native file dialogs and the
// main window's title. The desktop program implements it over its window
// toolkit; the headless driver from its environment. Nothing here includes
// the toolkit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "files/app_paths.hpp"

namespace commands {

// The product's display name, as the window title and `app_info` show it.
inline constexpr std::string_view product_name = "Quorvelle";
// The package version in dotted form ("0.1.0").
std::string_view product_version();

struct FileFilter {
    std::string name;                     // "Quorvelle project"
    std::vector<std::string> extensions;  // without the dot: "json"
};

struct FileDialog {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> file_name;  // proposed by a save dialog
};

// A dialog's answer: the chosen path, or none when the user cancelled; the
// failure is the shell's own text.
using Chosen = error::Result<std::optional<std::filesystem::path>, std::string>;

class Shell {
public:
    virtual ~Shell() = default;

    virtual std::string_view name() const { return product_name; }
    virtual std::string_view version() const { return product_version(); }
    virtual std::string_view identifier() const { return paths().identifier(); }

    // The per-user data directory for the application identifier.
    virtual const files::AppPaths& paths() const = 0;

    // The native dialogs. They block until the user answers: call them on
    // the pool for blocking work, never on the main thread's loop.
    virtual Chosen open_file(const FileDialog& dialog) = 0;
    virtual Chosen save_file(const FileDialog& dialog) = 0;

    // Titles the window labelled `main`; nothing when there is none. The
    // failure is the shell's text.
    virtual error::Result<error::Unit, std::string> set_main_title(std::string_view title) = 0;
};

}  // namespace commands
