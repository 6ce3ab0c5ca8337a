// The Configure step: whether the run's configuration is complete enough to
// go on, and the discovery of the provider's endpoints.

#include <algorithm>

#include "protocol/discovery.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "steps/prepare.hpp"
#include "text/trim.hpp"
#include "workflows/catalogue.hpp"

namespace steps::outcomes {

namespace {

// Null when the run has no such step: configure_status then does nothing, while apply_discovery
// fails. The pointer goes into run.steps, so it holds only while that vector keeps its size.
model::Step* configure_step(model::Run& run) {
    auto step = std::find_if(run.steps.begin(), run.steps.end(),
                             [](const model::Step& s) { return s.key == model::StepKey::Configure; });
    return step == run.steps.end() ? nullptr : &*step;
}

}  // namespace

void configure_status(model::Run& run) {
    const auto problems = workflows::workflow(run.workflow).problems(run.config);
    const bool ignored = run.config.ignore_validation;
    model::Step* step = configure_step(run);
    if (!step) return;

    step->checks.clear();
    if (ignored)
        for (const auto& problem : problems) step->checks.push_back(model::Check::warn("validation ignored", problem));
    // With two problems and validation ignored, the step is Ok with two warnings; not ignored, the
    // same two leave no checks and make it Pending, unless it had already failed.
    if (problems.empty() || ignored) {
        step->status = model::StepStatus::Ok;
        step->error.reset();
    } else if (step->status != model::StepStatus::Failed) {
        step->status = model::StepStatus::Pending;
    }
}

error::AppResult<error::Unit> apply_discovery(model::Run& run, std::string_view url, model::HttpRequest request,
                                              error::Result<backchannel::Sent, std::string> answer, std::int64_t now) {
    // Either discovered gets a value or failure gets the reason, whether sending failed or the
    // answer could not be read.
    std::optional<protocol::discovery::Discovered> discovered;
    std::string failure;
    if (!answer) {
        failure = answer.error();
    } else if (auto read = protocol::discovery::read_answer(answer->response)) {
        discovered = std::move(read.value());
    } else {
        failure = std::move(read.error());
    }

    run.discovery_url = std::string(text::trim(url));
    // A failed discovery leaves the endpoints and the document of an earlier one in place.
    if (discovered) {
        run.config.endpoints = protocol::discovery::endpoints_from(*discovered);
        run.discovered = *discovered;
    }

    model::Step* step = configure_step(run);
    if (!step) return error::fail(no_step(model::StepKey::Configure));
    restart(*step, std::move(request));
    // An answer that could not be read is recorded too, so the user can see what the provider
    // sent.
    if (answer) {
        step->response = std::move(answer->response);
        step->hops.push_back(std::move(answer->hop));
    }
    if (discovered)
        finish(*step, true, "well-known fetched", std::nullopt, now);
    else
        finish(*step, false, "discovery failed", std::move(failure), now);
    // Settled again from what the discovery filled in: a required entry it
    // left empty makes the step pending.
    if (step->status == model::StepStatus::Ok) configure_status(run);
    // A failed discovery also returns success here, since its failure is already written on the
    // step.
    return error::Unit{};
}

}  // namespace steps::outcomes
