// JWT, JWS and JWK reading and the ID token's checks on any token, key set
// and userinfo answer: the header and key readers refuse with one readable
// line, a token verifies only under the algorithm its header names, the
// checks come out readable whatever the claims, and ECDSA signatures keep
// their value through both of their forms. The input is the token, the key
// set, the userinfo answer and the access token, separated by 0x1E.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/base64.hpp"
#include "jose/algorithm.hpp"
#include "jose/header.hpp"
#include "jose/jwk.hpp"
#include "jose/jws.hpp"
#include "jose/signature.hpp"
#include "protocol/id_token.hpp"
#include "support.hpp"

namespace {

using fuzz::require;
using Json = nlohmann::json;
namespace id_token = protocol::id_token;

// The expectations of the test provider's sign-ins, "now" within the seeds' validity.
const id_token::IdTokenExpectations expect{"http://127.0.0.1:8471", "quorvelle-public", "n1", std::nullopt,
                                           1'798'341'400};

void require_checks(const std::vector<model::Check>& checks) {
    for (const auto& check : checks) {
        fuzz::require_message(check.name);
        require(text::utf8::is_valid(check.detail));
    }
}

// Every usable key of the set under the header's algorithm: a valid signature
// gives the token's claims.
void verified(std::string_view token, const jose::KeySet& set, const jose::Header& header) {
    for (const auto& key : set.keys) {
        for (auto alg : {jose::Algorithm::RS256, jose::Algorithm::ES256, jose::Algorithm::EdDSA, header.alg}) {
            auto claims = jose::verify_compact(token, key, alg);
            if (!claims) {
                fuzz::require_message(claims.error());
                continue;
            }
            require(alg == header.alg);
            auto decoded = id_token::decode_jwt(token);
            require(decoded && decoded->claims == *claims);
        }
        if (auto fits = jose::check_key_alg(key, header.alg); !fits) fuzz::require_message(fits.error());
    }
    auto chosen = jose::choose_key(set, header.kid);
    if (!chosen) fuzz::require_message(chosen.error());
}

void keys(std::string_view token, std::string_view key_text) {
    auto set = jose::read_key_set_text(key_text);
    if (!set) {
        fuzz::require_message(set.error());
        return;
    }
    for (const auto& skipped : set->skipped) fuzz::require_message(skipped.reason);
    auto document = json::parse(key_text);
    require(document.ok());
    if (document->is_object() && document->contains("keys") && (*document)["keys"].is_array())
        for (const auto& key : (*document)["keys"])
            if (auto read = jose::read_jwk(key); !read) fuzz::require_message(read.error());
    if (auto header = jose::read_header(token))
        verified(token, *set, *header);
    else
        fuzz::require_message(header.error());
}

// ECDSA's two forms of one signature, for each curve size.
void signatures(std::string_view bytes) {
    for (std::size_t size : {32u, 48u}) {
        auto raw = jose::ecdsa_der_to_raw(crypto::bytes_of(bytes), size);
        if (raw) {
            require(raw->size() == 2 * size);
            auto der = jose::ecdsa_raw_to_der(*raw, size);
            require(der && jose::ecdsa_der_to_raw(*der, size).value() == *raw);
        }
        auto der = jose::ecdsa_raw_to_der(crypto::bytes_of(bytes), size);
        if (der) {
            require(bytes.size() == 2 * size);
            require(crypto::text_of(jose::ecdsa_der_to_raw(*der, size).value()) == bytes);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::text_of(data, size), 4);
    const auto token = input[0], key_text = input[1];
    keys(token, key_text);
    signatures(token);

    auto key_set = json::parse(key_text);
    const Json set_value = key_set ? *key_set : Json{{"keys", Json::array()}};
    auto with_access = expect;
    with_access.access_token = std::string(input[3]);
    const id_token::IdTokenExpectations* const expectations_of[] = {&expect, &with_access};
    for (const auto* expectations : expectations_of) {
        auto checked = id_token::check_id_token(token, set_value, *expectations);
        require(!checked.checks.empty());
        require_checks(checked.checks);
        require(checked.claims.has_value() == id_token::decode_jwt(token).has_value());
        auto userinfo = json::parse(input[2]);
        require_checks(id_token::userinfo_checks(userinfo ? *userinfo : Json(), checked.claims));
    }
    require_checks({id_token::signature_check(token, set_value)});
    for (const char* alg : {"RS256", "PS384", "ES512", "EdDSA", ""}) {
        auto hash = id_token::token_hash(input[3], alg);
        require(crypto::base64::decode_url(hash).ok());
    }
    return 0;
}
