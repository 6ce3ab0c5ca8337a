/*
 * Holds a provider's addresses as plain strings, empty until filled, and ties each to a JSON key
 * spelled like its member. A new address needs both a member and an entry in the field tuple; the
 * defaulted comparison takes in new members by itself.
 */
#pragma once
// The six addresses of one identity provider, under their discovery names.

#include <string>

#include "json/codec.hpp"

namespace model {

struct Endpoints {
    std::string issuer;
    std::string authorization_endpoint;
    std::string token_endpoint;
    std::string userinfo_endpoint;
    std::string jwks_uri;
    std::string end_session_endpoint;

    friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

}  // namespace model

// Stands outside namespace model because a specialisation of json::Record cannot be declared
// inside an unrelated namespace.
template <> struct json::Record<model::Endpoints> {
    static constexpr std::string_view name = "Endpoints";
    static constexpr auto fields =
        std::tuple{field("issuer", &model::Endpoints::issuer),
                   field("authorization_endpoint", &model::Endpoints::authorization_endpoint),
                   field("token_endpoint", &model::Endpoints::token_endpoint),
                   field("userinfo_endpoint", &model::Endpoints::userinfo_endpoint),
                   field("jwks_uri", &model::Endpoints::jwks_uri),
                   field("end_session_endpoint", &model::Endpoints::end_session_endpoint)};
};
