/*
 * Decides which names mark a value as secret and repairs invalid UTF-8 in texts and whole JSON
 * values, for the mask rules to build on.
 */
#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include <array>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace mask {

namespace {

constexpr std::array<std::string_view, 9> secret_names{
    "password",      "id_token",      "assertion",     "access_token",     "client_secret",
    "refresh_token", "authorization", "id_token_hint", "client_assertion",
};

}  // namespace

// The whole name must match, ignoring case: "Access_Token" passes, "my_access_token" does not.
bool is_secret_key(std::string_view name) {
    for (auto secret : secret_names)
        if (text::ascii::equals_ignore_case(name, secret)) return true;
    return false;
}

namespace detail {

bool is_body_secret(std::string_view name) {
    // The looser test also catches names such as "new_password".
    return is_secret_key(name) || text::ascii::contains_ignore_case(name, "password");
}

std::string keep_empty(std::string_view value) { return value.empty() ? std::string() : std::string(hidden); }

std::string clean(std::string_view text) {
    return text::utf8::is_valid(text) ? std::string(text) : text::utf8::clean(text);
}

// Rebuilds arrays and objects recursively, leaving the input untouched; numbers, booleans and null
// are copied as they are.
nlohmann::json clean_value(const nlohmann::json& value) {
    if (value.is_string()) return clean(value.get_ref<const std::string&>());
    if (value.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(clean_value(element));
        return out;
    }
    if (value.is_object()) {
        auto out = nlohmann::json::object();
        // Keys that become equal once repaired share one member, and the last one visited wins.
        for (const auto& [key, member] : value.items()) out[clean(key)] = clean_value(member);
        return out;
    }
    return value;
}

}  // namespace detail
}  // namespace mask
