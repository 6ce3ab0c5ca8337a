/*
 * Fills buffers from OpenSSL's generator and throws on failure, so a caller never receives a
 * partly filled result from bytes.
 */
#include "crypto/random.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <openssl/rand.h>

#include "crypto/openssl.hpp"

namespace crypto::random {

void fill(std::span<unsigned char> out) {
    while (!out.empty()) {
        // RAND_bytes takes its count as an int, so larger buffers are filled in pieces.
        std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1)
            throw std::runtime_error("the random generator failed: " + ossl::error_text("no entropy"));
        out = out.subspan(chunk);
    }
}

Bytes bytes(std::size_t count) {
    Bytes out(count);
    fill(out);
    return out;
}

}  // namespace crypto::random
