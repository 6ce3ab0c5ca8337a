/*
 * Looks up one key in a call's arguments and words the refusal when it cannot be read. A lookup
 * ends in one of three ways: a pointer to the value, a null pointer for a missing key, or a
 * refusal. The caller decides whether a missing key is an error.
 */
#include "commands/args.hpp"

#include "error/try.hpp"
#include "json/content.hpp"
#include "json/read_error.hpp"

namespace commands::args {

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(message);
}

namespace detail {

error::Result<const nlohmann::json*, std::string> find(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key) {
    // Checked before the object test: a binary value is no object either, and would otherwise be
    // reported as a missing key.
    if (args.is_binary()) return error::fail(invalid_args_text(key, command, bytes_payload_text(command, key)));
    if (!args.is_object()) return static_cast<const nlohmann::json*>(nullptr);
    auto member = args.find(key);
    if (member == args.end()) return static_cast<const nlohmann::json*>(nullptr);
    // Points into `args` itself, so it holds only while the arguments stay alive and unchanged.
    return &*member;
}

}  // namespace detail

error::Result<std::string_view, std::string> read_text_view(const nlohmann::json& args, std::string_view command,
                                                            std::string_view key) {
    const nlohmann::json* value = TRY(detail::find(args, command, key));
    // A missing `runId` of `discover_run` reads: invalid args `runId` for command `discover_run`:
    // command discover_run missing required key runId. A key given as null is found, and is
    // refused below for its type instead.
    if (!value) return error::fail(invalid_args_text(key, command, missing_key_text(command, key)));
    if (!value->is_string()) {
        auto refusal = json::invalid_type(json::content_of(*value).describe(), "a string");
        return error::fail(invalid_args_text(key, command, refusal.message));
    }
    return std::string_view(value->get_ref<const std::string&>());
}

}  // namespace commands::args
