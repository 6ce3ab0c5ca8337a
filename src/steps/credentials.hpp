#pragma once
// What one step may draw secrets from while it is performed: built by its
// caller for that step and released after it, wiping the secrets.

#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/secret.hpp"
#include "model/run_config.hpp"

namespace steps::backchannel {

struct Credentials {
    model::RunConfig config;                        // a copy of the run's configuration
    std::optional<crypto::SecretString> client_secret;  // present only when the step needs it and one is held
    std::optional<crypto::SecretString> private_key;    // PEM text, likewise
    std::int64_t now = 0;                           // whole seconds since the epoch: the step's start

    // For discovery and key-set requests: an empty configuration, no secrets.
    static Credentials none(std::int64_t now) {
        Credentials credentials;
        credentials.now = now;
        return credentials;
    }
};

// Why a step that needs a secret cannot be performed without it.
inline constexpr std::string_view client_secret_missing =
    "the client secret is not entered: it is held in memory only, so enter it on the project's page, or the "
    "setup's for one of its own (again after each start), or choose a client authentication of \"none\"";
inline constexpr std::string_view private_key_missing =
    "the private key is not entered: it is held in memory only, so enter it on the project's page, or the "
    "setup's for one of its own (again after each start)";

}  // namespace steps::backchannel
