#include "commands/tasks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "commands/blocking.hpp"
#include "commands/pending.hpp"
#include "json/utf8.hpp"
#include "shell/shell.hpp"
#include "store/files.hpp"

namespace commands {

namespace {

// An export file is read whole into memory: larger files are refused before
// they are read.
constexpr std::uint64_t import_limit = 1048576;

shell::FileDialog project_dialog(std::string title, std::optional<std::string> file_name) {
    return {std::move(title), {{std::string(shell::product_name) + " project", {"json"}}}, std::move(file_name)};
}

// The chosen file's text: its length checked from its metadata first, then
// read whole as UTF-8. Blocks.
error::AppResult<std::string> read_export_file(const std::filesystem::path& path) {
    struct stat meta {};
    if (::stat(path.c_str(), &meta) != 0) {
        return error::fail(error::AppError{error::ErrorCode::Failed, store::files::os_error_text(errno)});
    }
    auto length = static_cast<std::uint64_t>(meta.st_size);
    if (length > import_limit) {
        return error::fail(error::AppError::invalid("this file is " + std::to_string(length) +
                                                    " bytes: an export is at most " + std::to_string(import_limit)));
    }
    auto bytes = store::files::read_bytes(path);
    if (!bytes) return error::fail(error::AppError::invalid(bytes.error().text()));
    if (!json::utf8::is_valid(*bytes)) return error::fail(error::AppError::invalid("stream did not contain valid UTF-8"));
    return std::move(bytes).value();
}

}  // namespace

Task<std::optional<model::Project>> import_project_from_file(Context& context) {
    // No lock is held while the dialog is open or the file is read. (The
    // work is named before it is awaited: g++ 12 mishandles temporaries
    // inside a co_await expression.)
    auto ask = [&shell = context.shell] { return shell.open_file(project_dialog("Import project", std::nullopt)); };
    auto chosen = co_await on_blocking_pool(context, std::move(ask));
    if (!chosen) co_return error::fail(error::AppError{error::ErrorCode::Failed, std::move(chosen.error())});
    if (!chosen.value()) co_return std::optional<model::Project>{};
    auto read = [path = *chosen.value()] { return read_export_file(path); };
    auto text = co_await on_blocking_pool(context, std::move(read));
    if (!text) co_return error::fail(std::move(text.error()));
    co_return error::fail(not_available("import_project_from_file"));
}

Task<std::optional<std::string>> export_project_to_file(Context&, std::string) {
    co_return error::fail(not_available("export_project_to_file"));
}

}  // namespace commands
