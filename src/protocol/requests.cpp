#include "protocol/requests.hpp"

#include "crypto/base64.hpp"
#include "url/form.hpp"

namespace protocol::requests {

crypto::SecretString basic_auth(std::string_view id, std::string_view secret) {
    std::string joined;
    joined.reserve(url::form::encoded_size(id) + 1 + url::form::encoded_size(secret));
    url::form::append_encoded(joined, id);
    joined += ':';
    url::form::append_encoded(joined, secret);
    std::string encoded = crypto::base64::encode(joined, crypto::base64::Alphabet::Standard,
                                                 crypto::base64::Padding::With);
    crypto::wipe(joined);
    crypto::SecretString out("Basic ");
    out.append(encoded);
    crypto::wipe(encoded);
    return out;
}

}  // namespace protocol::requests
