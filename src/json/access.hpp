#pragma once
// Reading members out of parsed JSON values that came from outside (answers,
// tokens, browser events): a value that is no object, a missing member and a
// member of another type all read as nothing, never as an exception.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

// The member, or null when the value is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The member, or a JSON null standing in for it.
inline const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
    static const nlohmann::json null;
    const nlohmann::json* found = member(value, key);
    return found ? *found : null;
}

// The member when it is a string.
inline const std::string* string_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The member when it is a JSON integer that fits in 64 signed bits;
// fractions and other types do not count.
inline std::optional<std::int64_t> integer_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned()) {
        auto u = found->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return found->get<std::int64_t>();
}

}  // namespace json
