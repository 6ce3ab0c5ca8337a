#pragma once
// How a setup inherits its project's client settings: resolving the shared
// settings and a setup's overrides into the configuration a run gets, and
// turning an edited run configuration back into overrides or into new shared
// settings. Pure functions: nothing here touches the store or the disk.
//
// Shared parameters are matched to disabled ids by exact id, and to a run's
// parameters by exact name and value. Every Param made here carries a name
// and a value only: no source, not secret, no fill.

#include <functional>
#include <string>
#include <vector>

#include "model/client_settings.hpp"
#include "model/enums.hpp"
#include "model/overrides.hpp"
#include "model/param.hpp"
#include "model/run_config.hpp"

namespace settings {

// Gives the id of a new shared parameter.
using NewId = std::function<std::string()>;

// A new random id in the store's form: 9 random bytes, 12 URL-safe Base64
// characters.
std::string random_id();

// The settings a new project starts with.
model::ClientSettings initial();

// The JOSE header a new project's assertions start with, indented JSON.
inline constexpr std::string_view initial_assertion_header = "{\n  \"alg\": \"RS256\",\n  \"typ\": \"JWT\"\n}";

// A run's client configuration and its PKCE flag, which travels beside it
// into the run's options.
struct Resolved {
    model::ClientConfig config;
    bool pkce = false;

    friend bool operator==(const Resolved&, const Resolved&) = default;
};

// A present override wins, even "" or false; an absent one inherits.
Resolved resolve(const model::ClientSettings& shared, const model::ClientOverrides& overrides);

// The shared parameters not disabled, in shared order, then the added ones.
std::vector<model::Param> params(const std::vector<model::SharedParam>& shared, const model::ParamChanges& changes);

// The fewest overrides that make `shared` resolve to `edited` and `pkce`.
model::ClientOverrides overrides_from(const model::ClientSettings& shared, const model::ClientConfig& edited,
                                      bool pkce);

// Each shared parameter, in order, keeps the first equal effective parameter
// not yet taken, or is disabled; the effective parameters left are added.
model::ParamChanges param_changes(const std::vector<model::SharedParam>& shared,
                                  const std::vector<model::Param>& effective);

// `edited` and `pkce` as the project's shared settings, parameter ids kept
// where name and value are unchanged.
model::ClientSettings shared_from(const model::ClientSettings& old, const model::ClientConfig& edited, bool pkce,
                                  const NewId& new_id = random_id);

// One shared parameter per effective one, in effective order; each takes the
// id of the first old parameter equal in name and value whose id no earlier
// one took, else a new id.
std::vector<model::SharedParam> shared_params(const std::vector<model::SharedParam>& old,
                                              const std::vector<model::Param>& effective,
                                              const NewId& new_id = random_id);

// The settings with a new id for every shared parameter whose id is empty or
// white space; other ids stay, even when one is used twice.
model::ClientSettings with_ids(model::ClientSettings settings, const NewId& new_id = random_id);

// The overrides without the disabled ids that the matching shared list no
// longer holds.
model::ClientOverrides pruned(model::ClientOverrides overrides, const model::ClientSettings& shared);

// What saving a run's configuration stores: the project's shared settings
// (unchanged for the setup, the run's for the project) and the setup's
// overrides against them (none at all for the project).
struct Saved {
    model::ClientSettings shared;
    model::ClientOverrides overrides;

    friend bool operator==(const Saved&, const Saved&) = default;
};

Saved save_to(model::SaveTarget target, const model::ClientSettings& shared, const model::ClientConfig& config,
              bool pkce, const NewId& new_id = random_id);

}  // namespace settings
