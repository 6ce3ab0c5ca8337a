#pragma once
// Masking of secrets in the copies of recorded data that leave memory: the
// run file, the browser events file, the browser events a step gathers while
// cookie values are not kept, and front-channel form bodies.
//
// Every operation is pure: it returns a new value, never changes its input,
// never fails, and always gives valid UTF-8 (invalid input bytes become
// U+FFFD before the rules run). A masked value is replaced by `hidden`.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/hop.hpp"
#include "model/param.hpp"
#include "model/run.hpp"

namespace mask {

// Three U+2022 BULLET characters.
inline constexpr std::string_view hidden = "\u2022\u2022\u2022";

// password, id_token, assertion, access_token, client_secret, refresh_token,
// authorization, id_token_hint, client_assertion; A-Z folded, nothing trimmed.
bool is_secret_key(std::string_view name);

// Secret parameters after "?", "&" or "#" in addresses and free text.
std::string mask_in_urls(std::string_view text);

// One Set-Cookie line or one pair of a Cookie header: the value of its first
// "name=value" is masked, attributes stay.
std::string mask_cookie_line(std::string_view line);
// Every pair of a Cookie header, separated by ";" with or without blanks.
std::string mask_cookie_header(std::string_view value);
// A Set-Cookie value of one or more lines; lines come back joined by "\n".
std::string mask_cookie_lines(std::string_view value);

// A body: JSON arrays and objects through `mask` (written compact), form
// bodies parameter by parameter, anything else through the address rule.
std::string mask_text(std::string_view body);
// Only the pieces of a form body whose name contains "password".
std::string mask_passwords(std::string_view body);

// Every secret rule over a JSON value: what a browser events file holds.
nlohmann::json mask(const nlohmann::json& value);
// Only the cookie rules.
nlohmann::json mask_cookies_only(const nlohmann::json& value);
// One DevTools event with its cookie values masked when its method is one
// that carries cookies; every other event comes back as it was.
nlohmann::json mask_event_cookies(const nlohmann::json& event);

// The run file's copies.
std::vector<model::Header> headers_for_disk(const std::vector<model::Header>& headers);
model::Param param_for_disk(const model::Param& param);
model::Run for_disk(const model::Run& run);

}  // namespace mask
