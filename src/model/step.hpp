#pragma once
// One step of a run and everything recorded when it was last performed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/check.hpp"
#include "model/enums.hpp"
#include "model/hop.hpp"
#include "model/request.hpp"

namespace model {

struct Step {
    StepKey key = StepKey::Configure;
    std::string title;
    bool optional = false;  // the workflow does not need it performed
    StepStatus status = StepStatus::Pending;
    std::string summary;  // empty until the step has ended
    std::optional<std::string> error;
    std::optional<HttpRequest> request;
    std::optional<HttpResponse> response;  // back channel only
    std::vector<Hop> hops;
    std::vector<Check> checks;
    // Absent until the step has ended; 0 is a time like any other.
    std::optional<std::int64_t> finished_at;

    friend bool operator==(const Step&, const Step&) = default;
};

}  // namespace model

template <> struct json::Record<model::Step> {
    static constexpr std::string_view name = "Step";
    static constexpr auto fields = std::tuple{field("key", &model::Step::key),
                                              field("title", &model::Step::title),
                                              field("optional", &model::Step::optional),
                                              field("status", &model::Step::status),
                                              field("summary", &model::Step::summary),
                                              field("error", &model::Step::error),
                                              field("request", &model::Step::request),
                                              field("response", &model::Step::response),
                                              field("hops", &model::Step::hops),
                                              field("checks", &model::Step::checks),
                                              field("finished_at", &model::Step::finished_at)};
};
