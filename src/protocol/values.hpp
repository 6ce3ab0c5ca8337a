#pragma once
// The values a run makes up itself (state, nonce, PKCE verifier) and the
// maker of random tokens, which also gives JWT ids. Record ids are
// model::new_id's.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "model/run_config.hpp"

namespace protocol::values {

inline constexpr std::size_t state_bytes = 16;
inline constexpr std::size_t nonce_bytes = 16;
inline constexpr std::size_t code_verifier_bytes = 32;  // 43 characters, as RFC 7636 asks
inline constexpr std::size_t jti_bytes = 12;

// That many bytes from the secure generator in URL-safe Base64 without "=":
// ceil(4n/3) characters of A-Z, a-z, 0-9, "-" and "_".
std::string random_token(std::size_t bytes);

// A fresh state, nonce and code verifier, drawn in that order.
model::RunValues new_values();

// Draws the value named "state", "nonce" or "code_verifier" anew. Any other
// name fails with "\"{}\" is not a value a run makes up" and changes nothing.
error::Result<error::Unit, std::string> regenerate(model::RunValues& values, std::string_view name);

}  // namespace protocol::values
