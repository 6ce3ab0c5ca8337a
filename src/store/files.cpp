/*
 * Finds the directory the store writes to and vets run ids. An environment variable takes
 * precedence over the app's data directory.
 */
#include "store/files.hpp"

#include "error/try.hpp"
#include "text/quote.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace store::files {

namespace {

using error::AppError;

bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

error::AppResult<std::filesystem::path> data_dir(const ::files::AppPaths& app) {
    // An unset, blank or non-UTF-8 value is no error: it falls through to the app data directory.
    auto chosen = app.environment().variable(std::string(data_dir_variable));
    // Used exactly as set: only the blank test trims.
    if (chosen && text::utf8::is_valid(*chosen) && !text::is_blank(*chosen)) return std::filesystem::path(*chosen);
    auto desktop_dir = app.app_data_dir();
    if (!desktop_dir) return error::fail(AppError::failed("no app data directory: " + desktop_dir.error()));
    return *desktop_dir;
}

error::AppResult<std::filesystem::path> storage_dir(const ::files::AppPaths& app) {
    auto root = TRY(data_dir(app));
    // Created before the path is returned, so a caller that gets a path need not create it.
    TRY(::files::create_dirs(root));
    return root;
}

error::AppResult<std::string> checked_id(std::string_view id) {
    // From 1 to 64 ASCII letters, digits, hyphens or underscores: "run_1" passes, "a.b" fails on
    // the dot.
    bool valid = !id.empty() && id.size() <= 64;
    for (char c : id) valid = valid && is_id_char(c);
    if (!valid) return error::fail(AppError::not_found("no run with id " + text::quoted_form(id)));
    return std::string(id);
}

}  // namespace store::files
