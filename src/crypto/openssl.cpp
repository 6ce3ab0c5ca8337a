/*
 * Turns OpenSSL's error queue into text and empties it.
 */
#include "crypto/openssl.hpp"

#include <openssl/err.h>

namespace crypto::ossl {

std::string error_text(const char* fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    if (reason) return reason;
    // OpenSSL may have no text for a code, so its reason number stands in.
    return "OpenSSL error " + std::to_string(ERR_GET_REASON(code));
}

void clear_errors() { ERR_clear_error(); }

}  // namespace crypto::ossl
