#include "protocol/answer.hpp"

#include <cstddef>

#include "json/codec.hpp"
#include "text/trim.hpp"

namespace protocol::answer {

namespace {

constexpr std::size_t shown_characters = 200;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `count` characters (code points, not bytes) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        ++end;
        while (end < text.size() && is_continuation(text[end])) ++end;
    }
    return text.substr(0, end);
}

const std::string* string_member(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string error_of(const model::HttpResponse& answer) {
    auto parsed = json::parse(answer.body);
    nlohmann::json body = parsed ? std::move(*parsed) : nlohmann::json();
    const std::string status = std::to_string(answer.status);
    const std::string* error = string_member(body, "error");
    const std::string* description = string_member(body, "error_description");
    if (error && description) return status + " " + *error + ": " + *description;
    if (error) return status + " " + *error;
    std::string line = status + " " + std::string(first_characters(answer.body, shown_characters));
    return std::string(text::trim(line));
}

}  // namespace protocol::answer
