#pragma once
// Where a setup departs from its project's client settings. Each single
// setting is optional: none (null) inherits the project's value, while any
// present value, even "" or false, replaces it. The two parameter lists are
// changed, never replaced: shared ids switched off plus the setup's own.

#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/param.hpp"

namespace model {

// Changes to one shared parameter list. `disabled` holds ids of the matching
// list; ids that list no longer holds have no effect until pruned.
struct ParamChanges {
    std::vector<std::string> disabled;
    std::vector<Param> added;  // follow the shared ones, in this order

    friend bool operator==(const ParamChanges&, const ParamChanges&) = default;
};

// Default: inherit all. The change lists are not optional: null there is a
// reading error.
using ClientOverrides = ClientShape<std::optional, ParamChanges>;

}  // namespace model

template <> struct json::Record<model::ParamChanges> {
    static constexpr std::string_view name = "ParamChanges";
    static constexpr auto fields =
        std::tuple{field("disabled", &model::ParamChanges::disabled), field("added", &model::ParamChanges::added)};
};

template <> struct json::Record<model::ClientOverrides> {
    static constexpr std::string_view name = "ClientOverrides";
    static constexpr auto fields = model::client_setting_fields<model::ClientOverrides>();
};
