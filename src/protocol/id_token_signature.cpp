// The signature check of an ID token, on the JOSE layer.

#include "jose/header.hpp"
#include "jose/jwk.hpp"
#include "jose/jws.hpp"
#include "protocol/id_token.hpp"

namespace protocol::id_token {

namespace {

bool is_encryption_key(const nlohmann::json& key) {
    if (!key.is_object()) return false;
    auto use = key.find("use");
    return use != key.end() && use->is_string() && use->get_ref<const std::string&>() == "enc";
}

// The keys of the set that may have signed: all but those marked for encryption.
nlohmann::json signing_keys(const nlohmann::json& key_set) {
    auto keys = nlohmann::json::array();
    if (key_set.is_object()) {
        auto listed = key_set.find("keys");
        if (listed != key_set.end() && listed->is_array())
            for (const auto& key : *listed)
                if (!is_encryption_key(key)) keys.push_back(key);
    }
    auto document = nlohmann::json::object();
    document["keys"] = std::move(keys);
    return document;
}

}  // namespace

model::Check signature_check(std::string_view id_token, const nlohmann::json& key_set) {
    auto failed = [](std::string detail) {
        return model::Check::of(std::string(name::signature), false, std::move(detail));
    };

    auto header = jose::read_header(id_token);
    if (!header) return failed(header.error());
    // Keys this program cannot use (another curve, a broken member) are set
    // aside by the JOSE layer; the token still verifies with a usable one.
    jose::KeySet set = jose::read_key_set(signing_keys(key_set));
    auto key = jose::choose_key(set, header->kid);
    if (!key) return failed(key.error());
    auto agreed = jose::check_key_alg(**key, header->alg);
    if (!agreed) return failed(agreed.error());
    // The key's kind must fit the algorithm: ES256 only with P-256, ES384 only with P-384.
    auto verified = jose::verify_compact(id_token, **key, header->alg);
    if (!verified) return failed(verified.error());
    std::string detail(jose::name_of(header->alg));
    detail += ", kid ";
    detail += header->kid ? *header->kid : "(none)";
    return model::Check::of(std::string(name::signature), true, std::move(detail));
}

}  // namespace protocol::id_token
