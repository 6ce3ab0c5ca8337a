#pragma once
// The shell of every test that runs commands: no window; the environment is
// the test's own map, the file dialogs answer what the test sets and are
// recorded, and the window titles asked for are recorded.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/shell.hpp"

namespace testing_support {

class FakeShell final : public commands::Shell {
public:
    explicit FakeShell(std::map<std::string, std::string> variables = {}, std::string identifier = "io.example.test")
        : paths_(std::move(identifier),
                 files::UserEnvironment{
                     [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
                         auto found = variables.find(name);
                         if (found == variables.end()) return std::nullopt;
                         return found->second;
                     },
                     [] { return std::optional<std::string>(); }}) {}

    const files::AppPaths& paths() const override { return paths_; }
    commands::Chosen open_file(const commands::FileDialog& dialog) override {
        dialogs.push_back(dialog);
        return chosen;
    }
    commands::Chosen save_file(const commands::FileDialog& dialog) override {
        dialogs.push_back(dialog);
        return chosen;
    }
    error::Result<error::Unit, std::string> set_main_title(std::string_view title) override {
        titles.emplace_back(title);
        if (refuse_title) return error::fail(std::string("the window is gone"));
        return error::Unit{};
    }

    // What every dialog answers: by default, that the user cancelled.
    commands::Chosen chosen = std::optional<std::filesystem::path>{};
    std::vector<commands::FileDialog> dialogs;
    std::vector<std::string> titles;
    bool refuse_title = false;

private:
    files::AppPaths paths_;
};

}  // namespace testing_support
