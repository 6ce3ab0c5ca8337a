/*
 * Defines the enumerations and, for each, a table of its JSON strings in the same order as its
 * variants. The tables hold no variants, so position is the only link between the two:
 * StepKey::Userinfo is 3 and names[3] is "userinfo". A variant added, moved or removed needs the
 * same change at the same place in its table.
 */
#pragma once
// The nine enumerations that label the model's records. Each variant is
// known by its JSON string alone; the first variant is the default.

#include <array>
#include <string_view>

#include "json/codec.hpp"

namespace model {

enum class WorkflowId { AuthorizationCode, JwtBearer, ClientCredentials };
// None has to stay first: client settings value-initialise this type, and a static_assert in
// model/client_settings.hpp stops the build otherwise.
enum class ClientAuth { None, ClientSecretBasic, ClientSecretPost, PrivateKeyJwt };
enum class StepKey { Configure, Authorize, Token, Userinfo, Refresh, Logout, Assertion };
enum class StepStatus { Pending, Ok, Failed };
enum class CheckStatus { Pass, Warn, Fail };
enum class Fill { ClientSecret, BasicAuth, ClientAssertion };
enum class Provider { Oidc };
enum class Channel { Front, Back };
enum class SaveTarget { Setup, Project };

// The JSON string of a variant, also used in file names and messages.
using json::name_of;

}  // namespace model

// The array size is written by hand. A string too many does not compile, but a size raised without
// a new string leaves an empty name at the end.
template <> struct json::Enum<model::WorkflowId> {
    static constexpr std::array<std::string_view, 3> names{"authorization_code", "jwt_bearer", "client_credentials"};
};
template <> struct json::Enum<model::ClientAuth> {
    static constexpr std::array<std::string_view, 4> names{"none", "client_secret_basic", "client_secret_post",
                                                           "private_key_jwt"};
};
template <> struct json::Enum<model::StepKey> {
    static constexpr std::array<std::string_view, 7> names{"configure", "authorize", "token",    "userinfo",
                                                           "refresh",   "logout",    "assertion"};
};
template <> struct json::Enum<model::StepStatus> {
    static constexpr std::array<std::string_view, 3> names{"pending", "ok", "failed"};
};
template <> struct json::Enum<model::CheckStatus> {
    static constexpr std::array<std::string_view, 3> names{"pass", "warn", "fail"};
};
template <> struct json::Enum<model::Fill> {
    static constexpr std::array<std::string_view, 3> names{"client_secret", "basic_auth", "client_assertion"};
};
template <> struct json::Enum<model::Provider> { static constexpr std::array<std::string_view, 1> names{"oidc"}; };
template <> struct json::Enum<model::Channel> {
    static constexpr std::array<std::string_view, 2> names{"front", "back"};
};
template <> struct json::Enum<model::SaveTarget> {
    static constexpr std::array<std::string_view, 2> names{"setup", "project"};
};
