/*
 * Builds request parameters by moving the given strings into place, and maps a fill kind to the
 * fixed label shown for it.
 */
#include "model/param.hpp"

namespace model {

Param Param::make(std::string name, std::string value) {
    Param param;
    param.name = std::move(name);
    param.value = std::move(value);
    return param;
}

Param Param::from_step(std::string name, std::string value, std::string what, std::uint32_t step) {
    // Leaves `secret` false and `fill` absent, so a caller with a credential must set them itself.
    Param param = make(std::move(name), std::move(value));
    param.source = Source{std::move(what), step};
    return param;
}

std::string_view fill_label(Fill fill) {
    switch (fill) {
        case Fill::ClientSecret: return "‹client secret›";
        case Fill::BasicAuth: return "‹client id and secret›";
        case Fill::ClientAssertion: return "‹client assertion, signed when sent›";
    }
    return "";
}

}  // namespace model
