// PEM private keys and the assertions signed with them, from any key text,
// header text and claims text (separated by 0x1E): a key that reads has the
// kind the algorithms it is read for need, its public JWK reads back as a
// key of that kind, and a signed assertion verifies under that JWK with the
// claims that were signed; every refusal is one readable line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jose/algorithm.hpp"
#include "jose/header.hpp"
#include "jose/jwk.hpp"
#include "jose/jws.hpp"
#include "jose/private_key.hpp"
#include "model/run_config.hpp"
#include "protocol/assertion.hpp"
#include "support.hpp"

namespace {

using fuzz::require;

constexpr std::int64_t now = 1'798'341'400;

constexpr jose::Algorithm algorithms[] = {jose::Algorithm::HS256, jose::Algorithm::ES256, jose::Algorithm::ES384,
                                          jose::Algorithm::RS256, jose::Algorithm::PS512, jose::Algorithm::EdDSA};

void key(std::string_view pem) {
    auto read = jose::PrivateKey::read_pem(pem);
    for (auto alg : algorithms) {
        auto fitted = jose::PrivateKey::read_pem_for(pem, alg);
        if (!fitted)
            fuzz::require_message(fitted.error());
        else
            require(read && fitted->kind() == jose::key_kind_for(alg) && fitted->kind() == read->kind());
    }
    if (!read) {
        fuzz::require_message(read.error());
        return;
    }
    auto jwk = jose::public_jwk(*read, "k");
    if (!jwk) return;
    auto again = jose::read_jwk(*jwk);
    require(again && again->kind == read->kind() && again->kid == "k");
}

// An assertion that was signed verifies with the key's public half.
void assertion(std::string_view pem, std::string_view header, std::string_view claims_text) {
    model::RunConfig config;
    config.client.client_id = "quorvelle-s2s";
    config.endpoints.token_endpoint = "http://127.0.0.1:8471/token";
    config.client.assertion_header = std::string(header);
    config.client.assertion_claims = std::string(claims_text);
    auto claims = protocol::assertion::bearer_claims(config, now);
    if (!claims) {
        fuzz::require_message(claims.error());
        return;
    }
    require(claims->is_object() && claims->contains("iat") && claims->contains("exp") && claims->contains("jti"));
    auto token = protocol::assertion::sign_assertion(header, *claims, pem);
    if (!token) {
        fuzz::require_message(token.error());
        return;
    }
    auto signed_header = jose::read_header(*token);
    auto key = jose::PrivateKey::read_pem(pem);
    require(signed_header && key);
    auto jwk = jose::public_jwk(*key);
    require(jwk.has_value());
    auto verifier = jose::read_jwk(*jwk);
    require(verifier.ok());
    auto verified = jose::verify_compact(*token, *verifier, signed_header->alg);
    require(verified && *verified == *claims);

    auto client = protocol::assertion::client_assertion(config, pem, now);
    if (!client) fuzz::require_message(client.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::text_of(data, size), 3);
    key(input[0]);
    assertion(input[0], input[1], input[2]);
    return 0;
}
