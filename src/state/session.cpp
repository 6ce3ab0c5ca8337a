/*
 * Holds client secrets and private keys in two maps, each keyed by project and setup ids alike, so
 * a lookup can try the setup's id and then the project's. Setters replace or erase an entry, and
 * readers get a clone that outlives a later erase. An entry's presence is what counts throughout:
 * it decides which secret applies and which flags `annotate` sets.
 */
#include "state/session.hpp"

#include "text/trim.hpp"

namespace state {

namespace {

// Ends the BEGIN and END lines of every PEM private-key label: PKCS #8,
// RSA, EC, ENCRYPTED ...
constexpr std::string_view private_key_marker = "PRIVATE KEY-----";

}  // namespace

const std::string& not_a_private_key_text() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::string text =
        "this is not a private key in PEM: it has no \"-----BEGIN \u2026 PRIVATE KEY-----\" line";
    return text;
}

void Session::put(Secrets& secrets, std::string_view id, crypto::SecretString value) {
    // Assigning over a held value wipes it (SecretString's move assignment).
    if (auto found = secrets.find(id); found != secrets.end())
        found->second = std::move(value);
    else
        secrets.emplace(std::string(id), std::move(value));
}

std::optional<crypto::SecretString> Session::applying(const Secrets& secrets, std::string_view project_id,
                                                      std::string_view setup_id) {
    // A setup without an entry uses the project's; giving it one hides the project's, and erasing
    // it brings the project's back.
    if (auto own = secrets.find(setup_id); own != secrets.end()) return own->second.clone();
    if (auto shared = secrets.find(project_id); shared != secrets.end()) return shared->second.clone();
    return std::nullopt;
}

std::optional<crypto::SecretString> Session::client_secret(std::string_view project_id,
                                                           std::string_view setup_id) const {
    return applying(client_secrets_, project_id, setup_id);
}

std::optional<crypto::SecretString> Session::private_key(std::string_view project_id, std::string_view setup_id) const {
    return applying(private_keys_, project_id, setup_id);
}

void Session::set_client_secret(const model::Holder& holder, crypto::SecretString secret) {
    // An empty entry must not be stored: under a setup's id it would win over the project's secret
    // in `applying`.
    if (secret.empty()) {
        // The erased SecretString wipes itself.
        if (auto found = client_secrets_.find(holder.id); found != client_secrets_.end()) client_secrets_.erase(found);
        return;
    }
    put(client_secrets_, holder.id, std::move(secret));
}

error::AppResult<error::Unit> Session::set_private_key(const model::Holder& holder, const crypto::SecretString& pem) {
    // This is a view into `pem`; the key is copied only when it is stored below.
    std::string_view trimmed = text::trim(pem.view());
    if (trimmed.empty()) {
        if (auto found = private_keys_.find(holder.id); found != private_keys_.end()) private_keys_.erase(found);
        return error::Unit{};
    }
    // A public key or a certificate fails here, while an encrypted private key passes, as its
    // label ends the same way.
    if (pem.view().find(private_key_marker) == std::string_view::npos) {
        return error::fail(error::AppError::invalid(not_a_private_key_text()));
    }
    put(private_keys_, holder.id, crypto::SecretString(trimmed));
    return error::Unit{};
}

void Session::forget(std::span<const std::string> ids) {
    for (const auto& id : ids) {
        // Ids that hold nothing are skipped, so callers may pass ids without checking them first.
        if (auto found = client_secrets_.find(id); found != client_secrets_.end()) client_secrets_.erase(found);
        if (auto found = private_keys_.find(id); found != private_keys_.end()) private_keys_.erase(found);
    }
}

model::Project Session::annotate(model::Project project) const {
    project.has_client_secret = holds_client_secret(project.id);
    project.has_private_key = holds_private_key(project.id);
    for (auto& setup : project.setups) {
        // A setup's flags cover its own entries only: one that would use its project's secret
        // still shows false.
        setup.has_client_secret = holds_client_secret(setup.id);
        setup.has_private_key = holds_private_key(setup.id);
    }
    return project;
}

}  // namespace state
