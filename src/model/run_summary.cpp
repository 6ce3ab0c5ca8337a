/*
 * Copies a run's identifying fields and, per step, only key, status and optional flag, leaving
 * requests, checks, artifacts and configuration behind.
 */
#include "model/run_summary.hpp"

namespace model {

RunSummary RunSummary::of(const Run& run) {
    RunSummary summary;
    summary.id = run.id;
    summary.setup_id = run.setup_id;
    summary.number = run.number;
    summary.started_at = run.started_at;
    summary.workflow = run.workflow;
    summary.options = run.options;
    summary.steps.reserve(run.steps.size());
    for (const Step& step : run.steps) summary.steps.push_back({step.key, step.status, step.optional});
    return summary;
}

}  // namespace model
