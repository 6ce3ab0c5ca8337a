/*
 * Recovers masked values by masking each stored parameter in turn and comparing the result with
 * what the run holds. `keep_stored_secrets` matches the two extra lists separately, so a token
 * parameter cannot supply an authorize one.
 */
#include "settings/stored_secrets.hpp"

#include <string>
#include <vector>

#include "mask/mask.hpp"

namespace settings {

namespace {

bool holds_mask(const std::string& value) { return value.find(mask::hidden) != std::string::npos; }

// Whether `candidate`, written to disk as `masked` was, would read as `masked`.
bool masks_to(const model::Param& candidate, const model::Param& masked) {
    // The run's own secret flag decides the masking, so a parameter still matches after its flag
    // was changed in the setup.
    model::Param as_run = candidate;
    as_run.secret = masked.secret;
    return candidate.name == masked.name && mask::param_for_disk(as_run).value == masked.value;
}

void keep_stored(std::vector<model::Param>& run, const std::vector<model::Param>& stored) {
    std::vector<bool> taken(stored.size(), false);
    for (auto& param : run) {
        // Plain values stay as the run has them, even where the setup now differs.
        if (!holds_mask(param.value)) continue;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (taken[i] || !masks_to(stored[i], param)) continue;
            taken[i] = true;
            param.value = stored[i].value;
            break;
        }
    }
}

}  // namespace

void keep_stored_secrets(model::ClientConfig& run, const model::ClientConfig& stored) {
    keep_stored(run.extra_authorize, stored.extra_authorize);
    keep_stored(run.extra_token, stored.extra_token);
}

}  // namespace settings
