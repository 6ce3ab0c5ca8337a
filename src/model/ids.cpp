/*
 * Turns fresh random bytes into id text.
 */
#include "model/ids.hpp"

#include <cstddef>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace model {

namespace {
// A multiple of 3, so Base64 comes out even: 9 / 3 * 4 = 12 characters.
constexpr std::size_t id_bytes = 9;
}

std::string new_id() { return crypto::base64::encode_url(crypto::random::bytes(id_bytes)); }

}  // namespace model
