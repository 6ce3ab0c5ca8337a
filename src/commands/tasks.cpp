#include "commands/tasks.hpp"

#include <filesystem>
#include <utility>

#include "async/coro.hpp"
#include "commands/shell.hpp"
#include "error/try.hpp"
#include "store/store.hpp"
#include "store/transfer.hpp"

namespace commands {

namespace {

using error::AppError;
using error::AppResult;

commands::FileDialog project_dialog(std::string title, std::optional<std::string> file_name) {
    return {std::move(title), {{std::string(commands::product_name) + " project", {"json"}}}, std::move(file_name)};
}

// The name and the export text, taken in one hold of the store lock: what
// changes while the dialog is open does not reach the file.
struct Exported {
    std::string name;
    std::string text;
};

}  // namespace

// No lock is held while a dialog is open, the file is read or written.

Task<std::optional<model::Project>> import_project_from_file(Context& context) {
    auto ask = [&shell = context.shell] { return shell.open_file(project_dialog("Import project", std::nullopt)); };
    auto asking = async::run_on(context.blocking, std::move(ask));
    auto chosen = co_await std::move(asking);
    if (!chosen) co_return error::fail(AppError::failed(std::move(chosen.error())));
    if (!chosen.value()) co_return std::optional<model::Project>{};

    auto read = [path = *chosen.value()] { return store::transfer::read_import_file(path); };
    auto reading = async::run_on(context.blocking, std::move(read));
    auto text = co_await std::move(reading);
    if (!text) co_return error::fail(std::move(text.error()));

    auto imported = CO_TRY(context.state.with_store([&](store::Store& store) { return store.import_project(*text); }));
    co_return std::optional<model::Project>(CO_TRY(context.state.seen(std::move(imported))));
}

Task<std::optional<std::string>> export_project_to_file(Context& context, std::string id) {
    auto exported = CO_TRY(context.state.with_store([&](store::Store& store) -> AppResult<Exported> {
        auto project = TRY(store.project(id));
        return Exported{std::move(project.name), TRY(store.export_project(id))};
    }));

    // The proposed name keeps the project's name as it is, blanks included.
    auto ask = [&shell = context.shell, file_name = exported.name + ".quorvelle.json"] {
        return shell.save_file(project_dialog("Export project", file_name));
    };
    auto asking = async::run_on(context.blocking, std::move(ask));
    auto chosen = co_await std::move(asking);
    if (!chosen) co_return error::fail(AppError::failed(std::move(chosen.error())));
    if (!chosen.value()) co_return std::optional<std::string>{};
    std::filesystem::path target = *chosen.value();

    // The write may wait for another writer of the same file and sleep
    // between rename attempts: it belongs on the pool too.
    auto write = [target, text = std::move(exported.text)] { return store::transfer::write_export_file(target, text); };
    auto writing = async::run_on(context.blocking, std::move(write));
    auto written = co_await std::move(writing);
    if (!written) co_return error::fail(std::move(written.error()));
    // The write required a final component that is valid text.
    co_return std::optional<std::string>(target.filename().string());
}

}  // namespace commands
