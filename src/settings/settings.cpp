/*
 * Keeps client settings in two layers, a shared set and overrides on top, and converts between
 * them and the effective configuration. resolve lays the overrides over the shared set;
 * overrides_from goes the other way and stores just the differences. Extra parameters are matched
 * by name and value but switched off by the id of the shared entry, so the ids tie the layers
 * together. save_to may rewrite the shared set first and then derives the overrides against the
 * result.
 */
#include "settings/settings.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "text/trim.hpp"

namespace settings {

namespace {

using model::ClientConfig;
using model::ClientOverrides;
using model::ClientSettings;
using model::Param;
using model::ParamChanges;
using model::SharedParam;

// A multiple of three, so the Base64 text comes out even: 12 characters.
constexpr std::size_t id_bytes = 9;

// Presence decides, not content: an override holding an empty string still wins over the shared
// value.
template <class T> T inherit(const std::optional<T>& override_value, const T& shared_value) {
    return override_value ? *override_value : shared_value;
}

// The inverse of inherit: an edit equal to the shared value is stored as no override, so it
// follows later changes of the shared one.
template <class T> std::optional<T> differing(const T& edited, const T& shared) {
    return edited == shared ? std::nullopt : std::optional<T>(edited);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The id cannot take part, because an effective parameter is made from name and value alone. An
// entry with an edited value is therefore a different entry.
bool same_entry(const SharedParam& shared, const Param& effective) {
    return shared.name == effective.name && shared.value == effective.value;
}

// Repeated ids that are not blank stay as they are; param_changes copes with those.
void fill_blank_ids(std::vector<SharedParam>& list, const NewId& new_id) {
    for (auto& entry : list)
        if (text::trim(entry.id).empty()) entry.id = new_id();
}

}  // namespace

std::string random_id() { return crypto::base64::encode_url(crypto::random::bytes(id_bytes)); }

ClientSettings initial() {
    ClientSettings settings;
    settings.scope = "openid profile email";
    settings.client_auth = model::ClientAuth::None;
    settings.pkce = true;
    settings.assertion_header = std::string(initial_assertion_header);
    return settings;
}

Resolved resolve(const ClientSettings& shared, const ClientOverrides& overrides) {
    Resolved resolved;
    ClientConfig& config = resolved.config;
    model::each_single_setting([](auto& out, const auto& over, const auto& own) { out = inherit(over, own); }, config,
                               overrides, shared);
    // The lists merge entry by entry, not as one value that an override replaces whole, so they
    // are handled apart from the single settings.
    config.extra_authorize = params(shared.extra_authorize, overrides.extra_authorize);
    config.extra_token = params(shared.extra_token, overrides.extra_token);
    resolved.pkce = inherit(overrides.pkce, shared.pkce);
    return resolved;
}

// With shared a=1 (id x) and b=2 (id y), x disabled and c=3 added, the result is b=2, c=3. Shared
// entries come first in their own order; equal names are not merged.
std::vector<Param> params(const std::vector<SharedParam>& shared, const ParamChanges& changes) {
    std::vector<Param> out;
    out.reserve(shared.size() + changes.added.size());
    for (const auto& entry : shared)
        if (!contains(changes.disabled, entry.id)) out.push_back(Param::make(entry.name, entry.value));
    for (const auto& added : changes.added) out.push_back(Param::make(added.name, added.value));
    return out;
}

ClientOverrides overrides_from(const ClientSettings& shared, const ClientConfig& edited, bool pkce) {
    ClientOverrides overrides;
    model::each_single_setting([](auto& out, const auto& value, const auto& own) { out = differing(value, own); },
                               overrides, edited, shared);
    overrides.pkce = differing(pkce, shared.pkce);
    overrides.extra_authorize = param_changes(shared.extra_authorize, edited.extra_authorize);
    overrides.extra_token = param_changes(shared.extra_token, edited.extra_token);
    return overrides;
}

// Pairs each shared entry with at most one equal effective entry. Shared a=1 under ids x and y
// against a single effective a=1 keeps x and disables y. Position is not compared, so a mere
// reordering yields no changes.
ParamChanges param_changes(const std::vector<SharedParam>& shared, const std::vector<Param>& effective) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<bool> taken(effective.size(), false);
    std::vector<std::size_t> match(shared.size(), none);  // the effective entry each shared one keeps

    ParamChanges changes;
    for (std::size_t s = 0; s < shared.size(); ++s) {
        for (std::size_t e = 0; e < effective.size(); ++e) {
            if (!taken[e] && same_entry(shared[s], effective[e])) {
                taken[e] = true;
                match[s] = e;
                break;
            }
        }
        // The disabled ids are complete only when this loop ends, so clashes between ids have to
        // wait for a second pass.
        if (match[s] == none) changes.disabled.push_back(shared[s].id);
    }

    // Disabling goes by id, so a kept entry whose id a dropped one also bears
    // (hand-edited ids) would vanish too: give its parameter back to `added`.
    for (std::size_t s = 0; s < shared.size(); ++s)
        if (match[s] != none && contains(changes.disabled, shared[s].id)) taken[match[s]] = false;

    // Adds what no shared entry supplies. If a=1 and b=2 share the id x and only a=1 is kept, x is
    // disabled, which drops both in params, and a=1 returns from here.
    for (std::size_t e = 0; e < effective.size(); ++e)
        if (!taken[e]) changes.added.push_back(Param::make(effective[e].name, effective[e].value));
    return changes;
}

// The old settings supply nothing but ids for the extra parameters; the values come from the
// edited configuration.
ClientSettings shared_from(const ClientSettings& old, const ClientConfig& edited, bool pkce, const NewId& new_id) {
    ClientSettings settings;
    model::each_single_setting([](auto& out, const auto& value) { out = value; }, settings, edited);
    settings.pkce = pkce;
    settings.extra_authorize = shared_params(old.extra_authorize, edited.extra_authorize, new_id);
    settings.extra_token = shared_params(old.extra_token, edited.extra_token, new_id);
    return settings;
}

// An unchanged entry keeps its id, so overrides that disable it by id still find it. Changing a=1
// to a=2 counts as a new entry with a new id.
std::vector<SharedParam> shared_params(const std::vector<SharedParam>& old, const std::vector<Param>& effective,
                                       const NewId& new_id) {
    std::vector<bool> reused(old.size(), false);
    std::vector<SharedParam> out;
    out.reserve(effective.size());
    for (const auto& entry : effective) {
        std::string id;
        bool found = false;
        for (std::size_t o = 0; o < old.size() && !found; ++o) {
            // An old id is handed out once, so two equal entries do not end up sharing it.
            if (!reused[o] && same_entry(old[o], entry)) {
                reused[o] = found = true;
                id = old[o].id;
            }
        }
        if (!found) id = new_id();
        out.push_back(SharedParam{std::move(id), entry.name, entry.value});
    }
    return out;
}

ClientSettings with_ids(ClientSettings settings, const NewId& new_id) {
    fill_blank_ids(settings.extra_authorize, new_id);
    fill_blank_ids(settings.extra_token, new_id);
    return settings;
}

// Drops disabled ids that name no shared entry. params looks up just the ids of existing entries,
// so the effective parameters stay the same.
ClientOverrides pruned(ClientOverrides overrides, const ClientSettings& shared) {
    auto keep_known = [](std::vector<std::string>& disabled, const std::vector<SharedParam>& list) {
        std::erase_if(disabled, [&](const std::string& id) {
            return std::none_of(list.begin(), list.end(), [&](const SharedParam& entry) { return entry.id == id; });
        });
    };
    keep_known(overrides.extra_authorize.disabled, shared.extra_authorize);
    keep_known(overrides.extra_token.disabled, shared.extra_token);
    return overrides;
}

Saved save_to(model::SaveTarget target, const ClientSettings& shared, const ClientConfig& config, bool pkce,
              const NewId& new_id) {
    Saved saved;
    // Must come before the overrides, which are measured against the new shared set. Saving to the
    // project moves the edits into that set, so the single settings need no override; otherwise it
    // is copied unchanged and the edits become overrides.
    saved.shared = target == model::SaveTarget::Project ? shared_from(shared, config, pkce, new_id) : shared;
    saved.overrides = overrides_from(saved.shared, config, pkce);
    return saved;
}

}  // namespace settings
