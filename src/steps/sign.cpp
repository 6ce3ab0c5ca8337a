/*
 * Signs the JWT bearer assertion locally, building the claims from the configuration and the time,
 * then signing them under the configured header.
 */
#include "steps/sign.hpp"

#include "error/try.hpp"
#include "protocol/assertion.hpp"

namespace steps {

error::Result<std::string, std::string> sign(const backchannel::Credentials& credentials) {
    // Must come first, as the key is dereferenced below.
    if (!credentials.private_key) return error::fail(std::string(backchannel::private_key_missing));
    const auto claims = TRY(protocol::assertion::bearer_claims(credentials.config, credentials.now));
    return protocol::assertion::sign_assertion(credentials.config.client.assertion_header, claims,
                                               credentials.private_key->view());
}

}  // namespace steps
