/*
 * Pairs plain value types with the JSON records that name their members. `RunSummary::of` copies
 * out of a full run, so a summary does not follow later changes and must be taken again once a
 * step's status moves. A new member needs a line in its Record to be written and, in `RunSummary`,
 * one in `of` to be filled.
 */
#pragma once
// The digest of a run that lists of runs are made of. Only ever written, to
// the front-end; the store keeps one per run in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/enums.hpp"
#include "model/run.hpp"
#include "model/run_config.hpp"

namespace model {

// The order key, status, optional matters: `RunSummary::of` builds these by position with braces.
struct StepSummary {
    StepKey key = StepKey::Configure;
    StepStatus status = StepStatus::Pending;
    bool optional = false;

    friend bool operator==(const StepSummary&, const StepSummary&) = default;
};

struct RunSummary {
    std::string id;
    std::string setup_id;
    // Runs count from 1 within their setup, so 0 marks a summary not yet filled.
    std::uint32_t number = 0;
    std::int64_t started_at = 0;
    WorkflowId workflow = WorkflowId::AuthorizationCode;
    WorkflowOptions options;
    std::vector<StepSummary> steps;  // in the run's order

    static RunSummary of(const Run& run);

    friend bool operator==(const RunSummary&, const RunSummary&) = default;
};

}  // namespace model

template <> struct json::Record<model::StepSummary> {
    static constexpr std::string_view name = "StepSummary";
    static constexpr auto fields =
        std::tuple{field("key", &model::StepSummary::key), field("status", &model::StepSummary::status),
                   field("optional", &model::StepSummary::optional)};
};

template <> struct json::Record<model::RunSummary> {
    static constexpr std::string_view name = "RunSummary";
    static constexpr auto fields = std::tuple{field("id", &model::RunSummary::id),
                                              field("setup_id", &model::RunSummary::setup_id),
                                              field("number", &model::RunSummary::number),
                                              field("started_at", &model::RunSummary::started_at),
                                              field("workflow", &model::RunSummary::workflow),
                                              field("options", &model::RunSummary::options),
                                              field("steps", &model::RunSummary::steps)};
};
