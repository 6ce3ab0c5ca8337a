#pragma once
// A project's client settings, shared by all of its setups, and the shared
// extra request parameters it holds. Every project holds all ten settings,
// whatever workflows its setups use.

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/enums.hpp"

namespace model {

// One shared extra parameter; setups name its id to switch it off.
struct SharedParam {
    std::string id;
    std::string name;
    std::string value;

    friend bool operator==(const SharedParam&, const SharedParam&) = default;
};

// The reading defaults, not the values a new project starts with: a missing
// `pkce` reads as false and a missing `scope` as empty.
struct ClientSettings {
    std::string client_id;
    std::string redirect_uri;
    std::string post_logout_redirect_uri;
    std::string scope;
    ClientAuth client_auth = ClientAuth::None;
    bool pkce = false;
    std::vector<SharedParam> extra_authorize;
    std::vector<SharedParam> extra_token;
    std::string assertion_header;  // JOSE header as JSON text; blank means the default header
    std::string assertion_claims;  // JWT bearer claims as JSON text; blank means derived claims

    friend bool operator==(const ClientSettings&, const ClientSettings&) = default;
};

}  // namespace model

template <>
struct json::Record<model::SharedParam> {
    static constexpr std::string_view name = "SharedParam";
    static constexpr auto fields = std::tuple{field("id", &model::SharedParam::id),
                                              field("name", &model::SharedParam::name),
                                              field("value", &model::SharedParam::value)};
};

template <>
struct json::Record<model::ClientSettings> {
    using S = model::ClientSettings;
    static constexpr std::string_view name = "ClientSettings";
    static constexpr auto fields = std::tuple{
        field("client_id", &S::client_id),
        field("redirect_uri", &S::redirect_uri),
        field("post_logout_redirect_uri", &S::post_logout_redirect_uri),
        field("scope", &S::scope),
        field("client_auth", &S::client_auth),
        field("pkce", &S::pkce),
        field("extra_authorize", &S::extra_authorize),
        field("extra_token", &S::extra_token),
        field("assertion_header", &S::assertion_header),
        field("assertion_claims", &S::assertion_claims)};
};
