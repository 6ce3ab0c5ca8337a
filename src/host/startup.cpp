#include "host/startup.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "browser/profiles.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "workflows/setup.hpp"

namespace host {

namespace {

// Browser profiles left behind by earlier runs (a crash, a killed browser)
// are removed once they are a day old, so a browser step of this run never
// loses its profile; nobody waits for the sweep or reads its count.
constexpr std::chrono::seconds stale_profile_age{86400};

void sweep_stale_profiles() { (void)browser::sweep_profiles(browser::temp_dir(), stale_profile_age); }

}  // namespace

std::string setup_failure_text(std::string_view message) {
    return "Failed to setup app: error encountered during setup hook: " + std::string(message);
}

error::Result<std::unique_ptr<state::AppState>, std::string> app_setup(commands::Shell& shell) {
    auto root = store::files::storage_dir(shell.paths());
    if (!root) return error::fail(setup_failure_text(root.error().display()));

    auto opened = store::Store::open(*root, workflows::new_setup);
    if (!opened) return error::fail(setup_failure_text(opened.error().message));
    auto app_state = std::make_unique<state::AppState>(std::move(opened).value());

    try {
        std::thread(sweep_stale_profiles).detach();
    } catch (const std::system_error& failure) {
        return error::fail("failed to spawn thread: " + std::string(failure.what()));
    }

    auto titled = shell.set_main_title(shell.name());
    if (!titled) return error::fail(setup_failure_text(titled.error()));
    return app_state;
}

}  // namespace host
