#pragma once
// How what came back from a step is written into the run: the step's status,
// summary, error, request, response, hops, checks and finish time, and the
// run's results that later steps and the page read. Nothing here performs
// input or output; the caller holds the store lock and writes the run after.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/app_error.hpp"
#include "model/request.hpp"
#include "model/run.hpp"
#include "model/step.hpp"
#include "steps/backchannel.hpp"
#include "steps/pipeline.hpp"

namespace steps::outcomes {

// Every outcome starts here: the step's request becomes `request`, its
// response goes, its hops and checks are emptied. Status, summary, error and
// finish time stay until `finish`.
inline void restart(model::Step& step, std::optional<model::HttpRequest> request) {
    step.request = std::move(request);
    step.response.reset();
    step.hops.clear();
    step.checks.clear();
}

// Settles the step once: ok or failed, the summary, the error (absent clears
// it) and the finish time.
inline void finish(model::Step& step, bool ok, std::string summary, std::optional<std::string> error,
                   std::int64_t now) {
    step.status = ok ? model::StepStatus::Ok : model::StepStatus::Failed;
    step.summary = std::move(summary);
    step.error = std::move(error);
    step.finished_at = now;
}

// The ending of a counted noun in a summary: "s" unless the count is exactly 1.
inline std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// The outcomes of each kind of step, reached through `steps::apply`, which
// has found the step in the run. `now` is ms since the epoch.
void apply_tokens(model::Run& run, model::Step& step, Done::Sent done, std::int64_t now);
void apply_userinfo(model::Run& run, model::Step& step, Done::Sent done, std::int64_t now);
void apply_signed(model::Run& run, model::Step& step, Done::Signed done, std::int64_t now);
void apply_sign_in(model::Run& run, model::Step& step, Done::Browse done, bool keep_cookie_values, std::int64_t now);
void apply_logout(model::Run& run, model::Step& step, Done::Browse done, bool keep_cookie_values, std::int64_t now);

// Settles the Configure step from the configuration problems the run's
// workflow finds: ok when there are none or validation is ignored (each
// ignored problem a warning), else pending, a failed step staying failed.
void configure_status(model::Run& run);

// Writes the discovery of the provider's endpoints into the run and its
// Configure step. `url` is the address as given; `request` the GET sent;
// `answer` what the sender gave. Fails only when the run has no Configure
// step (not_found); the run's fields written before then are the caller's
// copy to drop.
error::AppResult<error::Unit> apply_discovery(model::Run& run, std::string_view url, model::HttpRequest request,
                                              error::Result<backchannel::Sent, std::string> answer, std::int64_t now);

}  // namespace steps::outcomes
