#pragma once
// The commands about the program itself and its surroundings: identity and
// data directory, the workflows on offer, the browser, the keep-cookie-values
// switch, cancelling the open browser step, and the two debug-only commands,
// refused in this build. All run on the main thread.

#include <string>
#include <vector>

#include "commands/context.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "json/codec.hpp"
#include "workflows/catalogue.hpp"

namespace commands {

struct AppInfo {
    std::string name;        // "Quorvelle"
    std::string version;     // "0.1.0"
    std::string identifier;  // the reverse-domain application identifier
    std::string data_dir;    // the data root now, created or not; invalid UTF-8 as U+FFFD
    bool debug_build = false;

    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

error::AppResult<AppInfo> app_info(Context& context);
error::AppResult<std::vector<workflows::WorkflowInfo>> list_workflows(Context& context);
error::AppResult<std::string> find_browser(Context& context);
error::AppResult<error::Unit> set_keep_cookie_values(Context& context, bool keep);
error::AppResult<error::Unit> cancel_step(Context& context);
error::AppResult<error::Unit> toggle_devtools(Context& context);
error::AppResult<error::Unit> reset_app_state(Context& context);

}  // namespace commands

template <> struct json::Record<commands::AppInfo> {
    static constexpr std::string_view name = "AppInfo";
    static constexpr auto fields =
        std::tuple{field("name", &commands::AppInfo::name), field("version", &commands::AppInfo::version),
                   field("identifier", &commands::AppInfo::identifier), field("data_dir", &commands::AppInfo::data_dir),
                   field("debug_build", &commands::AppInfo::debug_build)};
};
