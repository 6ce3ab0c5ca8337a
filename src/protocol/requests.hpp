#pragma once
// Building blocks of the requests that steps send.

#include <string_view>

#include "crypto/secret.hpp"

namespace protocol::requests {

// "Basic " and the Base64 of the form-encoded id, ":" and the form-encoded
// secret (RFC 6749, section 2.3.1). The result is a credential: it lives in
// a wiping buffer, as every piece of it on the way does.
crypto::SecretString basic_auth(std::string_view id, std::string_view secret);

}  // namespace protocol::requests
