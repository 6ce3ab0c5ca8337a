/*
 * Routes the outcome of a performed step to the function that records it, chosen first by the type
 * `done` holds and then by the step kind inside it.
 */
#include "steps/apply.hpp"

#include <algorithm>

#include "steps/outcomes/outcomes.hpp"
#include "steps/prepare.hpp"

namespace steps {

error::AppResult<error::Unit> apply(model::Run& run, model::StepKey key, Done done, bool keep_cookie_values,
                                    std::int64_t now) {
    auto step = std::find_if(run.steps.begin(), run.steps.end(), [&](const model::Step& s) { return s.key == key; });
    // Checked before `done` is moved from or the run is touched.
    if (step == run.steps.end()) return error::fail(no_step(key));

    if (auto* sent = std::get_if<Done::Sent>(&done.value)) {
        // Every sent kind other than Userinfo is recorded as a token answer.
        if (sent->kind == StepKind::Userinfo)
            outcomes::apply_userinfo(run, *step, std::move(*sent), now);
        else
            outcomes::apply_tokens(run, *step, std::move(*sent), now);
    } else if (auto* browsed = std::get_if<Done::Browse>(&done.value)) {
        if (browsed->kind == StepKind::SignIn)
            outcomes::apply_sign_in(run, *step, std::move(*browsed), keep_cookie_values, now);
        else
            outcomes::apply_logout(run, *step, std::move(*browsed), keep_cookie_values, now);
    } else {
        // `std::get` throws for a type other than Signed, so a new alternative needs its own
        // branch above.
        outcomes::apply_signed(run, *step, std::move(std::get<Done::Signed>(done.value)), now);
    }
    return error::Unit{};
}

}  // namespace steps
