// The outcome of a userinfo answer: its subject compared with the ID token's.

#include <algorithm>

#include "json/codec.hpp"
#include "protocol/answer.hpp"
#include "protocol/id_token.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "steps/outcomes/texts.hpp"

namespace steps::outcomes {

// Turns a performed userinfo request into the step's recorded outcome. An answer that never
// arrived finishes the step as failed and leaves no hop or response. Otherwise the hop is recorded
// whatever the status, and a 200 JSON object is checked against the ID token's claims.
void apply_userinfo(model::Run& run, model::Step& step, Done::Sent done, std::int64_t now) {
    restart(step, std::move(done.request));
    if (!done.answer) {
        finish(step, false, "not sent", std::move(done.answer.error()), now);
        return;
    }
    auto& [response, hop] = done.answer.value();
    step.hops.push_back(std::move(hop));

    const std::string in_ms = "200 in " + std::to_string(response.ms) + " ms: ";
    auto body = json::parse(response.body);
    if (response.status == 200 && body && body->is_object()) {
        step.checks = protocol::id_token::userinfo_checks(*body, run.artifacts.id_token_claims);
        // Only a Fail counts: checks with any other status, or an empty list, let the step pass.
        bool failed = std::any_of(step.checks.begin(), step.checks.end(),
                                  [](const model::Check& c) { return c.status == model::CheckStatus::Fail; });
        const auto claims = static_cast<std::uint64_t>(body->size());
        finish(step, !failed, in_ms + std::to_string(claims) + " claim" + std::string(plural(claims)), std::nullopt,
               now);
        // Moved out last, after the checks and the claim count have read it; the claims are kept
        // even when a check failed.
        run.artifacts.userinfo = std::move(body.value());
    } else if (response.status == 200) {
        // A JWT, or JSON that is no object: nothing to compare.
        finish(step, true, in_ms + "not JSON (a signed or encrypted userinfo response)", std::nullopt, now);
    } else {
        finish(step, false, std::to_string(response.status) + " from the userinfo endpoint",
               protocol::answer::error_of(response), now);
    }
    // The branches above still read the response's status, time and body, so it is moved only
    // here.
    step.response = std::move(response);
}

}  // namespace steps::outcomes
