#pragma once
// A project's client settings, shared by all of its setups, and the shared
// extra request parameters it holds. Every project holds all ten settings,
// whatever workflows its setups use.

#include <string>
#include <utility>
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

// A single setting held as itself.
template <class T> using Itself = T;

// The ten client settings in the one shape that the project's settings, a
// setup's overrides and their two export forms share: `Setting<T>` holds each
// single setting (as itself, or optional where none inherits) and `List` each
// of the two extra parameter lists. Held as themselves, `client_auth` starts
// as none and `pkce` as false.
template <template <class> class Setting, class List> struct ClientShape {
    Setting<std::string> client_id{};
    Setting<std::string> redirect_uri{};
    Setting<std::string> post_logout_redirect_uri{};
    Setting<std::string> scope{};
    Setting<ClientAuth> client_auth{};
    Setting<bool> pkce{};
    List extra_authorize{};
    List extra_token{};
    Setting<std::string> assertion_header{};  // JOSE header as JSON text; blank means the default header
    Setting<std::string> assertion_claims{};  // JWT bearer claims as JSON text; blank means derived claims

    friend bool operator==(const ClientShape&, const ClientShape&) = default;
};
static_assert(ClientAuth{} == ClientAuth::None);

// The reading defaults, not the values a new project starts with: a missing
// `pkce` reads as false and a missing `scope` as empty.
using ClientSettings = ClientShape<Itself, std::vector<SharedParam>>;

// Calls `each(shape.setting...)` for each of the seven single settings that
// every shape of the client settings holds, a run's among them: all but
// `pkce` and the two parameter lists.
template <class Each, class... Shapes> void each_single_setting(Each&& each, Shapes&&... shapes) {
    each(std::forward<Shapes>(shapes).client_id...);
    each(std::forward<Shapes>(shapes).redirect_uri...);
    each(std::forward<Shapes>(shapes).post_logout_redirect_uri...);
    each(std::forward<Shapes>(shapes).scope...);
    each(std::forward<Shapes>(shapes).client_auth...);
    each(std::forward<Shapes>(shapes).assertion_header...);
    each(std::forward<Shapes>(shapes).assertion_claims...);
}

// `from`'s settings in another shape that holds its single settings the same
// way, with the two parameter lists given in that shape.
template <class To, class From, class List> To reshaped(From&& from, List extra_authorize, List extra_token) {
    To to;
    each_single_setting([](auto& out, auto&& in) { out = std::forward<decltype(in)>(in); }, to,
                        std::forward<From>(from));
    to.pkce = from.pkce;
    to.extra_authorize = std::move(extra_authorize);
    to.extra_token = std::move(extra_token);
    return to;
}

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
