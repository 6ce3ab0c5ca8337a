// send_step: one step of a live run carried through the engine, the browser
// and the store. Each lock is taken for one short operation and none is held
// while the step is performed: other commands (cancel_step among them) answer
// meanwhile, and the outcome is applied to the run as it is at the end.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "browser/finder.hpp"
#include "browser/recorder.hpp"
#include "browser/session.hpp"
#include "commands/tasks.hpp"
#include "crypto/secret.hpp"
#include "error/try.hpp"
#include "model/clock.hpp"
#include "steps/apply.hpp"
#include "steps/perform.hpp"
#include "steps/prepare.hpp"
#include "steps/step_events.hpp"

namespace commands {

namespace {

// What the first span under the store lock hands on.
struct Prepared {
    steps::Plan plan;
    model::RunConfig config;
    std::string project_id;
    std::string setup_id;
};

// What the session gives: only the secrets the plan needs.
struct Drawn {
    std::optional<crypto::SecretString> client_secret;
    std::optional<crypto::SecretString> private_key;
    bool keep_cookie_values = false;
};

error::AppResult<Prepared> prepare(Context& context, const std::string& run_id, model::StepKey key,
                                   const std::optional<model::HttpRequest>& edited) {
    return context.state.with_store([&](store::Store& store) -> error::AppResult<Prepared> {
        auto run = TRY(store.live_run(run_id));
        auto plan = TRY(steps::prepare(run, key, edited));
        return Prepared{std::move(plan), std::move(run.config), std::move(run.project_id), std::move(run.setup_id)};
    });
}

error::AppResult<Drawn> draw_secrets(Context& context, const Prepared& prepared) {
    const bool needs_secret = prepared.plan.needs_client_secret();
    const bool needs_key = prepared.plan.needs_private_key();
    return context.state.with_session([&](state::Session& session) -> error::AppResult<Drawn> {
        Drawn drawn;
        if (needs_secret) drawn.client_secret = session.client_secret(prepared.project_id, prepared.setup_id);
        if (needs_key) drawn.private_key = session.private_key(prepared.project_id, prepared.setup_id);
        drawn.keep_cookie_values = session.keep_cookie_values;
        return drawn;
    });
}

error::AppResult<bool> keeping_cookie_values(Context& context) {
    return context.state.with_session(
        [](state::Session& session) -> error::AppResult<bool> { return session.keep_cookie_values; });
}

// The browser's path: the finder runs before the slot is claimed, so a
// missing browser leaves the slot alone. Only the finder's outermost message:
// the page shows one sentence.
error::AppResult<std::filesystem::path> browser_path() {
    auto found = browser::find_chromium();
    if (!found) {
        return error::fail(error::AppError{error::ErrorCode::BrowserUnavailable, found.error().messages().front()});
    }
    return std::move(found).value();
}

steps::Services program_services(Context& context) {
    steps::Services services;
    services.browse = [](std::filesystem::path browser, std::string url, std::string redirect_uri,
                         browser::CancelReceiver cancel, std::int64_t started_at, bool keep_cookie_values) {
        return browser::browse(std::move(browser), std::move(url), std::move(redirect_uri), std::move(cancel),
                               started_at, keep_cookie_values);
    };
    services.front_channel = browser::front_channel;
    services.blocking = context.blocking;
    return services;
}

// Under the store lock again: the run as it is now takes the outcome; its
// browser events are stored first. A run deleted meanwhile fails the command
// and nothing is written for it.
error::AppResult<model::Run> store_outcome(Context& context, const std::string& run_id, model::StepKey key,
                                           steps::Done done, bool keep_cookie_values) {
    return context.state.with_store([&](store::Store& store) -> error::AppResult<model::Run> {
        auto run = TRY(store.live_run(run_id));
        if (const auto* events = steps::events_to_store(done, keep_cookie_values))
            TRY(store.put_raw_events(run, key, *events));
        TRY(steps::apply(run, key, std::move(done), keep_cookie_values, model::now_ms()));
        TRY(store.put_run(run));
        return run;
    });
}

}  // namespace

Task<model::Run> send_step(Context& context, std::string run_id, model::StepKey key,
                           std::optional<model::HttpRequest> request) {
    auto prepared = CO_TRY(prepare(context, run_id, key, request));
    request.reset();

    auto drawn = CO_TRY(draw_secrets(context, prepared));

    steps::Means means;
    means.started_at = model::now_ms();
    means.keep_cookie_values = drawn.keep_cookie_values;
    means.credentials.config = std::move(prepared.config);
    means.credentials.client_secret = std::move(drawn.client_secret);
    means.credentials.private_key = std::move(drawn.private_key);
    means.credentials.now = means.started_at / 1000;
    drawn.client_secret.reset();
    drawn.private_key.reset();

    std::optional<state::BrowserClaim> claim;
    if (std::holds_alternative<steps::Plan::Browse>(prepared.plan.value)) {
        auto browser = CO_TRY(browser_path());
        auto claimed = CO_TRY(context.state.claim_browser());
        claim.emplace(std::move(claimed.claim));
        means.cancel = std::move(claimed.cancelled);
        means.browser = std::move(browser);
    }

    // The means, with the secrets in them, end with the performer.
    const auto services = program_services(context);
    auto performing = steps::perform(std::move(prepared.plan), std::move(means), services);
    auto done = co_await std::move(performing);

    // The claim is held until the outcome is stored: the program's end
    // waits for open claims, and must not lose a cancelled step's outcome.
    const bool keep = CO_TRY(keeping_cookie_values(context));
    co_return store_outcome(context, run_id, key, std::move(done), keep);
}

}  // namespace commands
