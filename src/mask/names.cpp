#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include <array>

#include "json/utf8.hpp"

namespace mask {

namespace {

constexpr std::array<std::string_view, 9> secret_names{
    "password",      "id_token",      "assertion",     "access_token",     "client_secret",
    "refresh_token", "authorization", "id_token_hint", "client_assertion",
};

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_secret_key(std::string_view name) {
    for (auto secret : secret_names)
        if (detail::equals_folded(name, secret)) return true;
    return false;
}

namespace detail {

bool equals_folded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (fold(text[i]) != lower[i]) return false;
    return true;
}

bool contains_folded(std::string_view text, std::string_view lower) {
    if (lower.size() > text.size()) return false;
    for (std::size_t start = 0; start + lower.size() <= text.size(); ++start)
        if (equals_folded(text.substr(start, lower.size()), lower)) return true;
    return false;
}

bool is_body_secret(std::string_view name) { return is_secret_key(name) || contains_folded(name, "password"); }

std::string keep_empty(std::string_view value) { return value.empty() ? std::string() : std::string(hidden); }

std::string clean(std::string_view text) {
    return json::utf8::is_valid(text) ? std::string(text) : json::utf8::clean(text);
}

nlohmann::json clean_value(const nlohmann::json& value) {
    if (value.is_string()) return clean(value.get_ref<const std::string&>());
    if (value.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(clean_value(element));
        return out;
    }
    if (value.is_object()) {
        auto out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) out[clean(key)] = clean_value(member);
        return out;
    }
    return value;
}

}  // namespace detail
}  // namespace mask
