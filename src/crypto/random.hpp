#pragma once
// Cryptographically secure random bytes from OpenSSL's generator, which keeps
// one instance per thread, seeded from the operating system.

#include <cstddef>

#include "crypto/bytes.hpp"

namespace crypto::random {

// Throws std::runtime_error only when the generator cannot be seeded: that
// leaves nothing safe to do.
Bytes bytes(std::size_t count);
void fill(std::span<unsigned char> out);

}  // namespace crypto::random
