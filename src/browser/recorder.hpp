#pragma once
// The front-channel recorder: turns the Network events of a browsing
// session's page into hops, one per request the page made (each hop of a
// redirect chain its own), with status, location, error, headers, body and
// the cookies sent, withheld, set and refused. A pure function: it keeps
// nothing, sends nothing and cannot fail.
//
// Secrets stay out of what it builds: Cookie and Set-Cookie headers are left
// out (their cookies are listed instead, values only when asked for),
// secret-named headers show the mask, and password pieces of form bodies
// are masked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/hop.hpp"

namespace browser {

// The hops of the events of `session_id`, in the order their requests were
// sent. `started_at` plus an event's "quorvelle_ms" is a hop's time.
std::vector<model::Hop> front_channel(const std::vector<nlohmann::json>& events, std::string_view session_id,
                                      std::string_view redirect_uri, std::int64_t started_at, bool keep_cookie_values);

// A DevTools headers object as [name, value] pairs, sorted by name; cookie
// headers left out, secret-named ones masked, non-text values empty.
std::vector<model::Header> headers_of(const nlohmann::json& headers);

// The first header whose name is `name` in any ASCII letter case, when its
// value is a text.
std::optional<std::string> header(const nlohmann::json& headers, std::string_view name);

// One Set-Cookie line as a cookie: name, value (only when kept) and the
// attributes other than Expires.
model::Cookie set_cookie(std::string_view line, bool keep_value);

// The text elements of an entry's "blockedReasons".
std::vector<std::string> reasons(const nlohmann::json& entry);

}  // namespace browser
