/*
 * Appends JSON text to the caller's string, with a stack of frames that remembers which arrays and
 * objects are open and whether each has a member yet. Every value passes through before_value,
 * which writes the comma and line break inside an array. In an object, key writes them and sets
 * after_key_, so that the value follows directly. Callers must call key before each member's value
 * and close what they open.
 */
#include "json/writer.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"

namespace json {

// Copies plain bytes in runs: start marks the first byte not yet written, and a run goes out when
// a byte needs an escape or the text ends. For "a", a line feed and "b", the "a" is appended at i
// = 1, then the escape, start becomes 2, and the final append adds "b".
void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\b': escape = "\\b"; break;
            case '\t': escape = "\\t"; break;
            case '\n': escape = "\\n"; break;
            case '\f': escape = "\\f"; break;
            case '\r': escape = "\\r"; break;
            default:
                // Being unsigned, UTF-8 bytes of 0x80 and up count as above the controls and stay
                // in the run.
                if (c >= 0x20) continue;
        }
        out.append(text.substr(start, i - start));
        if (escape) {
            out += escape;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        start = i + 1;
    }
    out.append(text.substr(start));
    out += '"';
}

void Writer::new_line() {
    out_ += '\n';
    out_.append(frames_.size() * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (frame.has_members) out_ += ',';
    frame.has_members = true;
    if (style_ == Style::Pretty) new_line();
}

void Writer::open(char bracket, bool object) {
    // The comma belongs to the enclosing container, so it is written before the new frame is
    // pushed.
    before_value();
    out_ += bracket;
    frames_.push_back(Frame{object});
}

void Writer::close(char bracket) {
    bool had_members = frames_.back().has_members;
    // Popped before the line break, so that the closing bracket is indented like the line that
    // opened the container.
    frames_.pop_back();
    if (had_members && style_ == Style::Pretty) new_line();
    out_ += bracket;
}

void Writer::begin_object() { open('{', true); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('[', false); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
    Frame& frame = frames_.back();
    if (frame.has_members) out_ += ',';
    frame.has_members = true;
    if (style_ == Style::Pretty) new_line();
    append_quoted(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::signed_integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::floating(double value) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(value)) return null();
    before_value();
    out_ += format_float(value);
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::any(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object:
            begin_object();
            for (const auto& [name, member] : value.items()) {
                key(name);
                any(member);
            }
            end_object();
            return;
        case Type::array:
            begin_array();
            for (const auto& element : value) any(element);
            end_array();
            return;
        case Type::string: return string(value.get_ref<const std::string&>());
        case Type::boolean: return boolean(value.get<bool>());
        case Type::number_unsigned: return unsigned_integer(value.get<std::uint64_t>());
        case Type::number_integer: return signed_integer(value.get<std::int64_t>());
        case Type::number_float: return floating(value.get<double>());
        case Type::null:
        case Type::binary:
        case Type::discarded: return null();
    }
}

}  // namespace json
