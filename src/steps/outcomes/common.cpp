/*
 * Gives each step outcome its two halves: the first function clears what the last attempt's
 * exchange left, and the second then overwrites status, summary, error and finish time together.
 */
#include "steps/outcomes/outcomes.hpp"

namespace steps::outcomes {

void restart(model::Step& step, std::optional<model::HttpRequest> request) {
    step.request = std::move(request);
    step.response.reset();
    step.hops.clear();
    step.checks.clear();
}

void finish(model::Step& step, bool ok, std::string summary, std::optional<std::string> error, std::int64_t now) {
    step.status = ok ? model::StepStatus::Ok : model::StepStatus::Failed;
    step.summary = std::move(summary);
    step.error = std::move(error);
    step.finished_at = now;
}

}  // namespace steps::outcomes
