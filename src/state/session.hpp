#pragma once
// The secrets that the user entered for projects and setups, in memory only
// and for as long as the program runs, with the keep-cookie-values switch.
// Every secret lives in a wiping buffer, in the maps and in every copy
// handed out; nothing here is written, exported, logged or sent to the page,
// which learns only whether a secret is held (`annotate`). Every operation
// runs under the session lock of the application state.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/boundary.hpp"
#include "model/project.hpp"

namespace state {

class Session {
public:
    // The secret that applies to a setup of a project: the setup's own, else
    // the project's, else none. A copy that its caller owns.
    std::optional<crypto::SecretString> client_secret(std::string_view project_id, std::string_view setup_id) const;
    std::optional<crypto::SecretString> private_key(std::string_view project_id, std::string_view setup_id) const;

    // Stores the secret under the holder's id exactly as given (blanks are a
    // secret too); an empty secret removes the entry.
    void set_client_secret(const model::Holder& holder, crypto::SecretString secret);

    // Stores the key trimmed of white space; a blank text removes the entry.
    // A text without a PEM private-key marker is refused with "invalid_input"
    // and changes nothing. The key is not parsed here.
    error::AppResult<error::Unit> set_private_key(const model::Holder& holder, const crypto::SecretString& pem);

    // Removes the secrets and keys held under each id.
    void forget(std::span<const std::string> ids);

    // The project with its own and its setups' has_client_secret and
    // has_private_key flags set from what is held under each id.
    model::Project annotate(model::Project project) const;

    bool holds_client_secret(std::string_view id) const { return client_secrets_.contains(id); }
    bool holds_private_key(std::string_view id) const { return private_keys_.contains(id); }

    // Whether browser steps keep cookie values (in memory and in the browser
    // events file; never in run files). Set by set_keep_cookie_values.
    bool keep_cookie_values = false;

private:
    using Secrets = std::map<std::string, crypto::SecretString, std::less<>>;

    static void put(Secrets& secrets, std::string_view id, crypto::SecretString value);
    static std::optional<crypto::SecretString> applying(const Secrets& secrets, std::string_view project_id,
                                                        std::string_view setup_id);

    Secrets client_secrets_;
    Secrets private_keys_;
};

// The refusal of a text without a private-key marker.
const std::string& not_a_private_key_text();

}  // namespace state
