#pragma once
// What one step may draw secrets from while it is performed: built by its
// caller for that step and released after it, wiping the secrets.

#include <cstdint>
#include <optional>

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

}  // namespace steps::backchannel
