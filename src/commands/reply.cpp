/*
 * Turns failures into JSON text: an AppError through its record, shell text as a quoted string.
 */
#include "commands/reply.hpp"

#include "json/writer.hpp"

namespace commands::reply {

std::string failure(const error::AppError& error) { return json::to_compact(error); }

std::string failure(std::string_view shell_text) {
    std::string out;
    json::append_quoted(out, shell_text);
    return out;
}

}  // namespace commands::reply
