/*
 * Builds the messages of read errors. The builder functions leave position empty, because they
 * know only the values; TextReader::at_position adds the place later, and text() joins the two.
 */
#include "json/read_error.hpp"

namespace json {

std::string ReadError::text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
    return {"invalid type: " + std::string(found) + ", expected " + std::string(expected), {}};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
    return {"invalid value: " + std::string(found) + ", expected " + std::string(expected), {}};
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
    return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), {}};
}

ReadError missing_field(std::string_view name) { return {"missing field `" + std::string(name) + "`", {}}; }

ReadError duplicate_field(std::string_view name) { return {"duplicate field `" + std::string(name) + "`", {}}; }

ReadError unknown_variant(std::string_view found, const std::string_view* names, std::size_t count) {
    std::string expected;
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    // The wording follows the count: `a`, then `a` or `b`, then one of `a`, `b`, `c`. names must
    // point to at least count entries; a count of zero leaves "one of " with nothing after it.
    if (count == 1) {
        expected = quoted(names[0]);
    } else if (count == 2) {
        expected = quoted(names[0]) + " or " + quoted(names[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < count; ++i) {
            if (i) expected += ", ";
            expected += quoted(names[i]);
        }
    }
    return {"unknown variant `" + std::string(found) + "`, expected " + expected, {}};
}

}  // namespace json
