/*
 * Makes the random values of a run: random_token turns secure random bytes into text, new_values
 * fills a whole set with it, and regenerate redraws a single one.
 */
#include "protocol/values.hpp"

#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace protocol::values {

// 16 bytes give 22 characters.
std::string random_token(std::size_t bytes) { return crypto::base64::encode_url(crypto::random::bytes(bytes)); }

model::RunValues new_values() {
    model::RunValues values;
    values.state = random_token(state_bytes);
    values.nonce = random_token(nonce_bytes);
    values.code_verifier = random_token(code_verifier_bytes);
    return values;
}

// Names are compared exactly, so "State" fails; the other two values stay as they were.
error::Result<error::Unit, std::string> regenerate(model::RunValues& values, std::string_view name) {
    if (name == "state")
        values.state = random_token(state_bytes);
    else if (name == "nonce")
        values.nonce = random_token(nonce_bytes);
    else if (name == "code_verifier")
        values.code_verifier = random_token(code_verifier_bytes);
    else
        return error::fail("\"" + std::string(name) + "\" is not a value a run makes up");
    return error::Unit{};
}

}  // namespace protocol::values
