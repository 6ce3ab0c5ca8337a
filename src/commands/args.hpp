#pragma once
// Reading one structured argument out of a command's argument object, as the
// desktop shell does before a command runs. An argument that cannot be read
// never reaches the command: the call fails with the shell's own text (see
// model/reply.hpp for how it travels), never with an AppError.
//
//   auto holder = commands::args::read<model::Holder>(args, "set_client_secret", "holder");
//   if (!holder) return commands::reply::failure(holder.error());
//
// Keys are the camelCase names the front-end sends (`runId`, `setupId`). A
// call whose payload is raw bytes instead of a JSON object arrives as a
// binary value (nlohmann::json::binary).

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "error/try.hpp"
#include "json/codec.hpp"

namespace commands::args {

// The shell's texts.
// "command {} missing required key {}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {} expected a value for key {} but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}": key first, then command; every
// refusal of an argument is worded so.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);

namespace detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

// The argument's value, nullptr when the key is missing (a payload that is
// not an object holds no keys), or the refusal of a bytes payload.
error::Result<const nlohmann::json*, std::string> find(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key);

}  // namespace detail

// Reads the argument under `key` by its type's reader (no position in the
// messages). A missing key refuses the call, unless T is std::optional, which
// gives none for a missing key and for null alike.
template <class T>
error::Result<T, std::string> read(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const nlohmann::json* value = TRY(detail::find(args, command, key));
    if (!value) {
        if constexpr (detail::is_optional<T>::value)
            return T{};
        else
            return error::fail(invalid_args_text(key, command, missing_key_text(command, key)));
    }
    auto read = json::read_value<T>(*value);
    if (!read) return error::fail(invalid_args_text(key, command, read.error().message));
    return std::move(read).value();
}

// An argument that may be left out or given as null.
template <class T>
error::Result<std::optional<T>, std::string> read_optional(const nlohmann::json& args, std::string_view command,
                                                           std::string_view key) {
    return read<std::optional<T>>(args, command, key);
}

// A text argument as a view into the argument object, with the same texts as
// read<std::string>: a secret can go straight into its wiping buffer without
// a copy left behind. The view lives as long as `args`.
error::Result<std::string_view, std::string> read_text_view(const nlohmann::json& args, std::string_view command,
                                                            std::string_view key);

}  // namespace commands::args
