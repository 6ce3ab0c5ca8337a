#pragma once
// One verification result shown beside a step: what was verified, how it
// went, and the value found, the time left or the reason.

#include <string>

#include "json/codec.hpp"
#include "model/enums.hpp"

namespace model {

struct Check {
    std::string name;
    CheckStatus status = CheckStatus::Pass;
    std::string detail;

    // "pass" when passed, else "fail"; the detail is kept either way.
    static Check of(std::string name, bool passed, std::string detail);
    static Check warn(std::string name, std::string detail);

    friend bool operator==(const Check&, const Check&) = default;
};

}  // namespace model

template <> struct json::Record<model::Check> {
    static constexpr std::string_view name = "Check";
    static constexpr auto fields =
        std::tuple{field("name", &model::Check::name), field("status", &model::Check::status),
                   field("detail", &model::Check::detail)};
};
