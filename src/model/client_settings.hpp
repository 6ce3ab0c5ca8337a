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

template <> struct json::Record<model::SharedParam> {
    static constexpr std::string_view name = "SharedParam";
    static constexpr auto fields =
        std::tuple{field("id", &model::SharedParam::id), field("name", &model::SharedParam::name),
                   field("value", &model::SharedParam::value)};
};

namespace model {

// The ten client settings' keys, in order, for every record that holds them
// in one shape or another: the project's settings, a setup's overrides and
// their two export forms.
template <class T> constexpr auto client_setting_fields() {
    return std::tuple{json::field("client_id", &T::client_id),
                      json::field("redirect_uri", &T::redirect_uri),
                      json::field("post_logout_redirect_uri", &T::post_logout_redirect_uri),
                      json::field("scope", &T::scope),
                      json::field("client_auth", &T::client_auth),
                      json::field("pkce", &T::pkce),
                      json::field("extra_authorize", &T::extra_authorize),
                      json::field("extra_token", &T::extra_token),
                      json::field("assertion_header", &T::assertion_header),
                      json::field("assertion_claims", &T::assertion_claims)};
}

}  // namespace model

template <> struct json::Record<model::ClientSettings> {
    static constexpr std::string_view name = "ClientSettings";
    static constexpr auto fields = model::client_setting_fields<model::ClientSettings>();
};
