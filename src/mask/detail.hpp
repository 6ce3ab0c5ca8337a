#pragma once
// Pieces shared by the mask rules; not for use outside the module.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mask::detail {

// A name whose value a body never keeps: a secret name, or any name that
// contains "password" once folded.
bool is_body_secret(std::string_view name);

// The mask text for a non-empty value, the empty text for an empty one.
std::string keep_empty(std::string_view value);

// A copy that is valid UTF-8: invalid sequences become U+FFFD.
std::string clean(std::string_view text);
// The same for every string and key of a JSON value.
nlohmann::json clean_value(const nlohmann::json& value);

using NameTest = bool (*)(std::string_view);

// The address rule: every piece after "?", "&" or "#" (up to a line feed,
// blank, double quote, "#" or "&") whose name passes `is_secret` and whose
// value is not empty loses its value. With `examine_start`, a piece at the
// very start of the text counts too, as bodies need. Expects valid UTF-8.
std::string mask_params(std::string_view text, NameTest is_secret, bool examine_start);

// The public rules of the same names for text that is already valid UTF-8,
// as every string of a cleaned JSON value is: each check is made once.
std::string mask_valid_in_urls(std::string_view text);
std::string mask_valid_cookie_header(std::string_view text);
std::string mask_valid_cookie_lines(std::string_view text);
std::string mask_valid_text(std::string_view body);

}  // namespace mask::detail
