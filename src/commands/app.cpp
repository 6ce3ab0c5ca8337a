/*
 * Answers the page's questions about the program and its surroundings, and changes the session's
 * cookie switch. Failures travel back as AppError values in the result. The shared state is
 * reached only through the context, by way of its store, its session or its browser cancellation.
 */
#include "commands/app.hpp"

#include "browser/finder.hpp"
#include "error/try.hpp"
#include "store/files.hpp"
#include "text/utf8.hpp"

namespace commands {

error::AppResult<AppInfo> app_info(Context& context) {
    const auto root = TRY(store::files::data_dir(context.shell.paths()));
    // The last value is debug_build. A POSIX path may hold any bytes, so the root is cleaned
    // before it goes into a JSON text.
    return AppInfo{std::string(context.shell.name()), std::string(context.shell.version()),
                   std::string(context.shell.identifier()), text::utf8::clean(root.native()), false};
}

error::AppResult<std::vector<workflows::WorkflowInfo>> list_workflows(Context&) { return workflows::infos(); }

error::AppResult<std::string> find_browser(Context&) {
    auto found = browser::find_chromium();
    // Only the outermost message: the page shows one sentence.
    if (!found)
        return error::fail(error::AppError{error::ErrorCode::BrowserUnavailable, found.error().messages().front()});
    return text::utf8::clean(found->native());
}

error::AppResult<error::Unit> set_keep_cookie_values(Context& context, bool keep) {
    if (!keep) {
        // Values already held in live runs go first; with the store lock
        // broken the switch stays as it was.
        auto stripped = context.state.with_store([](auto& store) -> error::AppResult<error::Unit> {
            store.strip_cookie_values();
            return error::Unit{};
        });
        // Returning here keeps the session untouched when the store could not be stripped, so the
        // switch never reads off while that step has failed.
        if (!stripped) return stripped;
    }
    // Turning the switch on comes straight here, without touching the store. The store call above
    // has already returned, so the two accesses follow one another and do not nest.
    return context.state.with_session([keep](state::Session& session) -> error::AppResult<error::Unit> {
        session.keep_cookie_values = keep;
        return error::Unit{};
    });
}

error::AppResult<error::Unit> cancel_step(Context& context) { return context.state.cancel_browser(); }

error::AppResult<error::Unit> toggle_devtools(Context&) {
    return error::fail(error::AppError{error::ErrorCode::Refused, "DevTools are only available in debug builds"});
}

error::AppResult<error::Unit> reset_app_state(Context&) {
    return error::fail(error::AppError{error::ErrorCode::Refused, "reset_app_state is only available in debug builds"});
}

}  // namespace commands
