// The outcomes of the two browser steps: the sign-in, which ends with the
// redirect back to the client and its code, and the logout, which ends with
// the redirect back after logging out or with the user closing the browser.

#include <algorithm>

#include "protocol/redirect.hpp"
#include "steps/outcomes/outcomes.hpp"

namespace steps::outcomes {

namespace {

constexpr std::string_view product = "Quorvelle";

// The pointer goes into the request's own params and is null when none has that name. It must not
// be used after the request is moved, as start does.
const model::Param* first_param(const model::HttpRequest& request, std::string_view name) {
    auto found = std::find_if(request.params.begin(), request.params.end(),
                              [&](const model::Param& p) { return p.name == name; });
    return found == request.params.end() ? nullptr : &*found;
}

// One wording for both steps, so a cancelled sign-in and a cancelled logout read alike.
std::string cancelled_text() { return "Cancelled: the browser was closed from " + std::string(product) + "."; }

// The switch as it stands when the outcome is written decides, not the one
// the step started with: once it is off, no hop keeps a cookie value.
void drop_cookie_values(std::vector<model::Hop>& hops) {
    // Only the value is cleared, in all four lists of each hop; the cookie entries themselves
    // stay, so the record still shows which cookies were involved.
    for (auto& hop : hops)
        for (auto* cookies : {&hop.cookies_sent, &hop.cookies_not_sent, &hop.cookies_set, &hop.cookies_refused})
            for (auto& cookie : *cookies) cookie.value.reset();
}

// Restarts the step and, for a session that ran, puts its hops on it; an
// unusable browser finishes the step here and gives nothing.
const browser::Browsed* start(model::Step& step, Done::Browse& done, bool keep_cookie_values, std::int64_t now) {
    // From here done.request is moved from, so callers take what they need of its parameters
    // beforehand. The returned pointer goes into done.outcome and holds only as long as the
    // caller's done does.
    restart(step, std::move(done.request));
    if (!done.outcome) {
        finish(step, false, "the browser could not be used", std::move(done.outcome.error()), now);
        return nullptr;
    }
    // The values go before the hops reach the step, so a step never holds values that the switch
    // forbids.
    if (!keep_cookie_values) drop_cookie_values(done.hops);
    step.hops = std::move(done.hops);
    return &done.outcome.value();
}

void note_lost_events(model::Step& step, std::uint64_t lost) {
    // Adds a warning only, leaving the step's status as it was settled: a sign-in that got its
    // code stays ok even with 3 events lost.
    if (lost == 0) return;
    step.checks.push_back(
        model::Check::warn("every browser event recorded",
                           std::to_string(lost) + " event" + std::string(plural(lost)) +
                               " came faster than they could be kept: the requests shown may be incomplete"));
}

bool any_failed(const std::vector<model::Check>& checks) {
    return std::any_of(checks.begin(), checks.end(),
                       [](const model::Check& c) { return c.status == model::CheckStatus::Fail; });
}

// The end-session page failed: its first document has no status or an error
// status, or no document was recorded at all.
bool provider_page_failed(const std::vector<model::Hop>& hops) {
    // A first document with status 200 or 302 passes; 404, or no status, counts as failed. Later
    // documents are not looked at.
    auto page = std::find_if(hops.begin(), hops.end(), [](const model::Hop& h) { return h.kind == "Document"; });
    return page == hops.end() || !page->status || *page->status >= 400;
}

void caught_sign_in(model::Run& run, model::Step& step, const std::string& url, const std::string& state_sent,
                    std::int64_t now) {
    // An unreadable redirect ends here, before the artifacts are written, so the run keeps neither
    // a URL nor a code from it.
    auto parsed = protocol::redirect::parse_redirect(url);
    if (!parsed) {
        finish(step, false, "redirect not understood", std::move(parsed.error()), now);
        return;
    }
    const auto& redirect = parsed.value();
    step.checks = protocol::redirect::redirect_checks(redirect, state_sent, run.config.endpoints.issuer);
    // Searched after the assignment above because the iterator goes into step.checks, and its
    // check's name is used in the summary below.
    auto failing = std::find_if(step.checks.begin(), step.checks.end(),
                                [](const model::Check& c) { return c.status == model::CheckStatus::Fail; });
    // The order decides which cause is reported: a provider error first, then a missing code, then
    // a failed check. A redirect with the error access_denied and a wrong state is summed up as
    // "the provider answered access_denied", while the failed check still shows among the checks.
    if (redirect.error) {
        finish(step, false, "the provider answered " + *redirect.error,
               *redirect.error + ": " + redirect.error_description.value_or("no description"), now);
    } else if (!redirect.code) {
        finish(step, false, "no code", "The redirect carries neither a code nor an error.", now);
    } else if (failing != step.checks.end()) {
        finish(step, false, "code received, but a check failed: " + failing->name, std::nullopt, now);
    } else {
        finish(step, true, "code received", std::nullopt, now);
    }
    // Reached for every redirect that could be parsed, also when the step failed, so the page can
    // show what came back. The code is empty when the redirect had none.
    run.artifacts.redirect_url = url;
    run.artifacts.code = redirect.code;
}

}  // namespace

void apply_sign_in(model::Run& run, model::Step& step, Done::Browse done, bool keep_cookie_values, std::int64_t now) {
    const model::Param* state = first_param(done.request, "state");
    // Copied, not pointed to, because start moves the request away. A request without a state
    // gives an empty string.
    const std::string state_sent = state ? state->value : "";
    // Cleared before the browser's outcome is known, so that no ending, an unusable browser
    // included, leaves the code of an earlier attempt for later steps.
    run.artifacts.redirect_url.reset();
    run.artifacts.code.reset();
    const browser::Browsed* browsed = start(step, done, keep_cookie_values, now);
    if (!browsed) return;

    const auto& how = browsed->end.how;
    if (auto* caught = std::get_if<browser::Ended::Caught>(&how)) {
        caught_sign_in(run, step, caught->url, state_sent, now);
    } else if (std::holds_alternative<browser::Ended::Closed>(how)) {
        finish(step, false, "no redirect", "The browser was closed before the redirect back to the client came.", now);
    } else if (std::holds_alternative<browser::Ended::Cancelled>(how)) {
        finish(step, false, "cancelled", cancelled_text(), now);
    } else {
        finish(step, false, "no redirect", "No redirect back to the client came within 10 minutes.", now);
    }
    // Must follow the branches above: caught_sign_in assigns step.checks as a whole and would wipe
    // a warning added earlier.
    note_lost_events(step, browsed->lost_events);
}

void apply_logout(model::Run& run, model::Step& step, Done::Browse done, bool keep_cookie_values, std::int64_t now) {
    const model::Param* state = first_param(done.request, "state");
    const std::optional<std::string> state_sent = state ? std::optional(state->value) : std::nullopt;
    const model::Param* back = first_param(done.request, "post_logout_redirect_uri");
    // A parameter that is present but empty counts as no redirect asked for. Worked out before
    // start moves the request that back points into.
    const bool redirect_asked = back && !back->value.empty();
    run.artifacts.logout_redirect_url.reset();
    const browser::Browsed* browsed = start(step, done, keep_cookie_values, now);
    if (!browsed) return;

    const auto& how = browsed->end.how;
    if (auto* caught = std::get_if<browser::Ended::Caught>(&how)) {
        // Without a state sent there is nothing to compare, so no check is added and being sent
        // back is enough for success.
        if (state_sent && !state_sent->empty()) {
            auto redirect = protocol::redirect::parse_redirect(caught->url);
            // A URL that cannot be parsed is treated like one without a state: the check fails,
            // and the step with it.
            const std::optional<std::string> received = redirect ? redirect->state : std::nullopt;
            const std::string name(protocol::redirect::name::state_matches);
            if (!received)
                step.checks.push_back(model::Check::of(name, false, "the redirect has no state"));
            else
                step.checks.push_back(model::Check::of(name, *received == *state_sent, ""));
        }
        if (any_failed(step.checks))
            finish(step, false, "the provider sent the browser back, but a check failed", std::nullopt, now);
        else
            finish(step, true, "logged out: the provider sent the browser back", std::nullopt, now);
        // Kept whether or not the state check passed.
        run.artifacts.logout_redirect_url = caught->url;
    } else if (std::holds_alternative<browser::Ended::Closed>(how)) {
        // Closing the browser is a normal end only when no redirect was asked for and the
        // provider's page loaded. With no post_logout_redirect_uri, a first document of 200 gives
        // ok and one of 500 fails; with one, closing early fails even after a 200.
        if (redirect_asked || provider_page_failed(step.hops))
            finish(step, false, "no redirect", "The browser was closed before the provider sent it back.", now);
        else
            finish(step, true, "the provider answered; no redirect back was asked for", std::nullopt, now);
    } else if (std::holds_alternative<browser::Ended::Cancelled>(how)) {
        finish(step, false, "cancelled", cancelled_text(), now);
    } else {
        finish(step, false, "no redirect", "The provider did not send the browser back within 10 minutes.", now);
    }
    note_lost_events(step, browsed->lost_events);
}

}  // namespace steps::outcomes
