/*
 * Turns an error answer into one line, preferring the JSON error members and falling back to the
 * start of the raw body.
 */
#include "protocol/answer.hpp"

#include <cstddef>

#include "json/access.hpp"
#include "json/codec.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace protocol::answer {

namespace {

constexpr std::size_t shown_characters = 200;

}  // namespace

std::string error_of(const model::HttpResponse& answer) {
    auto parsed = json::parse(answer.body);
    // JSON null stands in for an unparsable body, so the lookups need no separate branch. `error`
    // and `description` point into `body`, which must outlive them.
    nlohmann::json body = parsed ? std::move(*parsed) : nlohmann::json();
    const std::string status = std::to_string(answer.status);
    const std::string* error = json::string_member(body, "error");
    const std::string* description = json::string_member(body, "error_description");
    if (error && description) return status + " " + *error + ": " + *description;
    if (error) return status + " " + *error;
    std::string line = status + " " + std::string(text::utf8::first_chars(answer.body, shown_characters));
    // An empty body under status 502 gives "502 ", trimmed to "502".
    return std::string(text::trim(line));
}

}  // namespace protocol::answer
