#include "host/lines.hpp"

#include "json/codec.hpp"
#include "json/content.hpp"
#include "json/read_error.hpp"
#include "json/writer.hpp"

namespace host {

namespace {

// "invalid type: integer `5`, expected {expected}", in the reader's words.
std::string refusal(const nlohmann::json& value, std::string_view expected) {
    return json::invalid_type(json::content_of(value).describe(), expected).message;
}

}  // namespace

std::variant<Request, BadLine> read_request(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed) return BadLine{nullptr, "the request is not JSON: " + parsed.error().text()};
    nlohmann::json& value = parsed.value();
    if (!value.is_object()) return BadLine{nullptr, "the request is not an object: " + refusal(value, "an object with \"cmd\" and \"args\"")};

    nlohmann::json id = nullptr;
    if (auto found = value.find("id"); found != value.end()) id = std::move(*found);
    auto command = value.find("cmd");
    if (command == value.end()) return BadLine{std::move(id), "the request names no command: it has no \"cmd\""};
    if (!command->is_string()) {
        return BadLine{std::move(id), "the request's \"cmd\" is not a command name: " + refusal(*command, "a string")};
    }
    Request request{std::move(id), command->get<std::string>(), nlohmann::json::object()};
    // Any JSON value goes on as the call's arguments: the commands read only
    // objects' keys, as the shell does.
    if (auto args = value.find("args"); args != value.end()) request.args = std::move(*args);
    return request;
}

std::string answer_line(const nlohmann::json& id, const commands::Answer& answer) {
    std::string line = "{\"id\":";
    json::append(line, id, json::Style::Compact);
    line += answer.ok ? ",\"ok\":" : ",\"err\":";
    line += answer.json;
    line += '}';
    return line;
}

}  // namespace host
