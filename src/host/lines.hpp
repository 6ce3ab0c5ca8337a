#pragma once
// The request-line protocol, the same for the headless driver's standard input
// and the page's bridge. Each input line is one request
// {"id": <any JSON, optional>, "cmd": "<command name>", "args": {...}}; each
// answer is one line {"id": <same>, "ok": <result>} or {"id": <same>,
// "err": <failure>}, the failure being exactly what the page would receive.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/answer.hpp"

namespace host {

// The longest request line read. The largest requests are an import text of
// up to 1 MiB, up to six times as long once escaped in JSON, and a private
// key of a few KB; anything longer is refused unread.
inline constexpr std::size_t max_line_bytes = 16 * 1024 * 1024;

struct Request {
    std::string id;  // the id's own JSON text as sent; "null" when the line has none
    std::string command;
    nlohmann::json args;  // the empty object when the line has none
};

// A line that is not such a request: the answer's id (the id's text when
// the line is an object that has one id, else "null") and why, as the err
// string. Lines longer than max_line_bytes, lines that are not JSON, and
// lines with a key twice in one of their objects are refused so.
struct BadLine {
    std::string id;
    std::string why;
};

std::variant<Request, BadLine> read_request(std::string_view line);

// Reads the next line (without its line break) into `line`, holding at most
// max_line_bytes + 1 of its bytes: the rest of a longer line is skipped, so
// that read_request refuses it. False at the end of input.
bool read_line(std::istream& in, std::string& line);

// The answer line, without its line break; `id` is a JSON text.
std::string answer_line(std::string_view id, const commands::Answer& answer);

}  // namespace host
