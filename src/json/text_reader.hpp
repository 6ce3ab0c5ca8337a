#pragma once
// The positioned JSON text reader. It reads one value at a time, straight
// into the records (see codec.hpp), and reports exactly where it stopped.
// Arrays and objects nest at most 127 levels, for every value it reads,
// skipped ones included. A reader made with a kept depth checks what lies
// deeper exactly as it would read it, but keeps none of it (read_text_shallow).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/content.hpp"
#include "json/read_error.hpp"

namespace json {

// A number as its text gives it: unsigned or negative 64-bit integer, or
// floating (a fraction, an exponent, or an integer outside both ranges).
struct Number {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;

    std::string describe() const;
};

class TextReader {
public:
    static constexpr int max_depth = 127;

    explicit TextReader(std::string_view input, int kept_depth = max_depth) : input_(input), kept_depth_(kept_depth) {}

    // --- values, as the codecs read them ---
    void read_string(std::string& out);
    void read_bool(bool& out);
    Number read_number(std::string_view expected);
    void read_any(nlohmann::json& out);
    void read_content(Content& out);
    // An enumeration: a variant's name, or an object whose one key names it
    // and whose value is null. Gives the variant's index.
    std::size_t read_enum(const std::string_view* names, std::size_t count);
    template <class T> void read_optional(std::optional<T>& out);
    template <class T> void read_list(std::vector<T>& out);
    template <class Map> void read_string_map(Map& out);
    template <class Pair> void read_pair(Pair& out);
    template <class T> void read_record(T& out);

    // Nothing but whitespace may follow the value.
    void end();

    // An object member by member: after each key, `member(key)` reads or
    // skips that member's value.
    template <class Member> void read_members(Member&& member);
    // The bytes of the input consumed so far.
    std::size_t offset() const { return index_; }

    // --- the parts that the record visitors drive ---
    using SeqState = bool;  // true before the first element
    using MapState = bool;  // true before the first member
    bool seq_next(bool& first);
    // The key's text, valid until the next key is read.
    std::optional<std::string_view> map_next_key(bool& first);
    // Steps to the next member; true with its key's opening quote consumed.
    bool map_has_next(bool& first);
    void map_colon();
    void map_value(bool&) { map_colon(); }
    void map_skip(bool&) {
        map_colon();
        skip_value();
    }
    // Steps over a value, checking its structure; `checked` checks its strings
    // and numbers too, as read_any would.
    void skip_value(bool checked = false);
    Content take_content() {
        Content content;
        read_content(content);
        return content;
    }
    template <class Int> void read_integer(Int& out);
    Position position() const { return position_of(index_); }
    // Inside more arrays and objects than are kept: values are checked, not kept.
    bool discarding() const { return max_depth + 1 - remaining_depth_ > kept_depth_; }

private:
    // Steps to the next element of a list or member of an object: nothing at
    // `close`, else the character that begins it, a comma between required
    // and a trailing comma refused.
    std::optional<char> next_in(bool& first, char close, std::string_view eof, std::string_view expected_comma);
    // The next byte that is not whitespace, consumed up to it; most often the
    // byte at hand.
    std::optional<unsigned char> parse_whitespace() {
        if (index_ < input_.size() && static_cast<unsigned char>(input_[index_]) > ' ')
            return static_cast<unsigned char>(input_[index_]);
        return skip_whitespace();
    }
    std::optional<unsigned char> skip_whitespace();
    std::optional<unsigned char> peek() const {
        if (index_ < input_.size()) return static_cast<unsigned char>(input_[index_]);
        return std::nullopt;
    }
    unsigned char peek_or_null() const { return peek().value_or(0); }
    void eat() { ++index_; }
    std::optional<unsigned char> next();

    Position position_of(std::size_t index) const;
    Position peek_position() const { return position_of(std::min(input_.size(), index_ + 1)); }
    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_peek(std::string_view message) const;
    ReadError at_position(ReadError error) const;

    void enter();
    void leave() { ++remaining_depth_; }
    void end_seq();
    void end_map();
    // Runs a visitor over an opened array or object; an error of the visitor
    // itself takes the position of the closing bracket, or of the key it
    // stopped at.
    template <class Visit> void in_container(bool array, Visit&& visit);
    template <class Body> auto fixing(Body&& body);
    // The found value, described for an "invalid type" text: a scalar is
    // consumed and placed at its last byte, an array or object at its bracket.
    ReadError peek_invalid_type(std::string_view expected);

    void parse_ident(std::string_view rest);
    // Steps over a string's text after its opening quote, the closing quote
    // included. Keeping it, answers what the text says, UTF-8 checked: the
    // input's own bytes when the string has no escape, else `unescaped` with
    // the escapes decoded; else checks only the escapes' form. Inlined into
    // read_str and ignore_str, so that a string costs no extra call.
    template <bool keep> [[gnu::always_inline]] inline std::string_view scan_str(std::string& unescaped);
    std::string_view read_str(std::string& unescaped);
    std::string parse_str();
    // Checks a string as read_str does, keeping nothing.
    void check_str();
    void parse_escape(std::string& out);
    std::uint16_t decode_hex_escape();
    void ignore_str();
    void ignore_escape();
    // Steps over a number's text after its sign; true when it is an
    // integer within 64 bits, which `significand` then holds.
    bool scan_number(std::uint64_t& significand);
    Number parse_number(bool positive);
    Number float_of(bool positive, std::size_t start) const;
    // A string value's text: in the input, or in `unescaped` when it has escapes.
    std::string_view string_text(std::string& unescaped);
    std::size_t read_variant_name(const std::string_view* names, std::size_t count);
    void read_unit();

    std::string_view input_;
    std::size_t index_ = 0;
    int remaining_depth_ = max_depth + 1;
    int kept_depth_;
    std::string key_;  // the last key that had escapes
};

}  // namespace json
