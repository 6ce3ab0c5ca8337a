#pragma once
// The JSON writer: compact (no whitespace) and pretty (two spaces a level,
// ": " after keys, empty containers as [] and {}, no final line break).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace json {

enum class Style { Compact, Pretty };

class Writer {
public:
    Writer(std::string& out, Style style) : out_(out), style_(style) {}

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    void string(std::string_view text);
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void floating(double value);
    void null();
    // Any JSON value; objects' members in byte order of their keys.
    void any(const nlohmann::json& value);

    Style style() const { return style_; }

private:
    struct Frame {
        bool object;
        bool has_members = false;
    };
    void before_value();
    void open(char bracket, bool object);
    void close(char bracket);
    void new_line();

    std::string& out_;
    Style style_;
    std::vector<Frame> frames_;
    bool after_key_ = false;
};

// Appends the JSON string form of a text: quotes and backslashes escaped,
// \b \t \n \f \r, other controls as \u00xx, everything else as it is.
void append_quoted(std::string& out, std::string_view text);

}  // namespace json
