#pragma once
// The request-line protocol, the same for the headless driver's standard input
// and the page's bridge. Each input line is one request
// {"id": <any JSON, optional>, "cmd": "<command name>", "args": {...}}; each
// answer is one line {"id": <same>, "ok": <result>} or {"id": <same>,
// "err": <failure>}, the failure being exactly what the page would receive.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/answer.hpp"

namespace host {

struct Request {
    nlohmann::json id;    // null when the line has none
    std::string command;
    nlohmann::json args;  // the empty object when the line has none
};

// A line that is not such a request: the answer's id (when the line is an
// object that has one) and why, as the err string.
struct BadLine {
    nlohmann::json id;
    std::string why;
};

std::variant<Request, BadLine> read_request(std::string_view line);

// The answer line, without its line break.
std::string answer_line(const nlohmann::json& id, const commands::Answer& answer);

}  // namespace host
