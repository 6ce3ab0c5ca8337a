#pragma once
// What the front-end receives from a call: the result as compact JSON, or
// the failure value. A command's failure is its AppError's object
// {"code","message"}; an argument the shell could not read fails with the
// shell's text as a JSON string instead.

#include <array>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "json/codec.hpp"

namespace commands::reply {

// A command's result: a record, a list of records ("[]" when empty), or an
// optional record (null when there is none).
template <class T> std::string result(const T& value) { return json::to_compact(value); }

// The result of a command that answers with nothing.
inline constexpr std::string_view nothing = "null";

// {"code":"...","message":"..."}: the AppError's JSON form, compact.
std::string failure(const error::AppError& error);
std::string failure(std::string_view shell_text);

}  // namespace commands::reply

// The JSON form of an AppError, {"code", "message"} in that order; the code as
// error::code_text spells it.
template <> struct json::Enum<error::ErrorCode> {
    static constexpr std::array<std::string_view, 6> names{"not_found",           "invalid_input", "not_live",
                                                           "browser_unavailable", "refused",       "failed"};
};

template <> struct json::Record<error::AppError> {
    static constexpr std::string_view name = "AppError";
    static constexpr auto fields =
        std::tuple{field("code", &error::AppError::code), field("message", &error::AppError::message)};
};
