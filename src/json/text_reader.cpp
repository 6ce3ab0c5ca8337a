/*
 * Reads JSON text held in input_ with index_ as the cursor, and gives up by throwing a ReadError
 * that carries a position. The value readers skip whitespace, choose by the next byte and pass on
 * to the ident, string and number parsers. Arrays and objects are walked with enter, a loop over
 * seq_next or map_next_key sharing one first flag, then leave and end_seq or end_map. skip_value
 * takes the same steps without recursion and builds nothing. Strings are handed around as views
 * into the input or into a scratch buffer, so a view lasts only as long as its source stays
 * unchanged.
 */
#include "json/text_reader.hpp"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"
#include "text/utf8.hpp"

namespace json {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::uint64_t each_byte = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

// The caller makes sure that eight bytes remain at this index. memcpy allows any alignment, and
// byte order does not matter because the users treat all eight bytes alike.
std::uint64_t word_at(std::string_view text, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

// Whether a word of eight bytes holds a quote, a backslash or a control
// character: the bytes that end a string's plain run. (Never false when one
// is there; a byte at or above 0x80 alone does not count.)
bool ends_plain_run(std::uint64_t word) {
    // Subtracting 1 from a zero byte borrows and sets its high bit, while ~w rules out bytes that
    // had that bit already. XOR with a repeated character turns its matches into zero bytes: 0x22
    // ^ 0x22 is 0, and 0 - 1 gives 0xFF. The control test works alike: 0x0A - 0x20 gives 0xEA and
    // counts, 'A' gives 0x21 and does not. A borrow can mark a neighbouring byte too, but only
    // beside a real match, so the answer for the whole word holds.
    auto has_zero = [](std::uint64_t w) { return (w - each_byte) & ~w & high_bits; };
    return has_zero(word ^ (each_byte * '"')) | has_zero(word ^ (each_byte * '\\')) |
           ((word - each_byte * 0x20) & ~word & high_bits);
}

// Number texts are read in the C locale whatever the process's locale is.
double parse_double(const std::string& text, bool& overflow) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    double value = strtod_l(text.c_str(), nullptr, c_locale);
    // strtod returns plus or minus HUGE_VAL for values too large for a double. Values too small
    // come back as zero or a tiny number and are no error.
    overflow = value == HUGE_VAL || value == -HUGE_VAL;
    return value;
}

}  // namespace

std::string Number::describe() const {
    switch (kind) {
        case Kind::Unsigned: return describe_unsigned(unsigned_value);
        case Kind::Signed: return describe_signed(signed_value);
        case Kind::Float: return describe_float(float_value);
    }
    return {};
}

// ---------------------------------------------------------------- cursor

std::optional<unsigned char> TextReader::skip_whitespace() {
    // Stops on the first byte that is not whitespace and returns it without consuming it; nullopt
    // means the input is used up.
    while (index_ < input_.size()) {
        char c = input_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
        // The indentation of pretty text, eight spaces at a time.
        if (c == '\n')
            while (index_ + 8 <= input_.size() && word_at(input_, index_) == each_byte * ' ') index_ += 8;
    }
    return std::nullopt;
}

std::optional<unsigned char> TextReader::next() {
    auto c = peek();
    if (c) ++index_;
    return c;
}

Position TextReader::position_of(std::size_t index) const {
    std::string_view before = input_.substr(0, index);
    std::size_t last_newline = before.rfind('\n');
    std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < start_of_line; ++i)
        if (input_[i] == '\n') ++line;
    return {line, index - start_of_line};
}

// For a byte that was already consumed; fail_peek is for one still ahead of the cursor.
void TextReader::fail(std::string_view message) const { throw ReadError{std::string(message), position()}; }

void TextReader::fail_peek(std::string_view message) const { throw ReadError{std::string(message), peek_position()}; }

// A position set earlier stays, so an error keeps the place where it first arose.
ReadError TextReader::at_position(ReadError error) const {
    if (!error.position) error.position = position();
    return error;
}

void TextReader::enter() {
    // Reaching zero is already too deep: with 3 remaining, two brackets may be open at once.
    // Callers enter before eating the bracket, so the error points at the bracket itself.
    if (--remaining_depth_ == 0) fail_peek(syntax::recursion_limit);
}

// Called once the elements wanted have been read; only the closing bracket is accepted. For an
// array with more left in it, `,]` is reported as a trailing comma and `,5` as trailing
// characters.
void TextReader::end_seq() {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_list);
    if (*c == ']') return eat();
    if (*c == ',') {
        eat();
        auto after = parse_whitespace();
        // At the end of the input, after is empty and compares unequal to ']', so that case gives
        // trailing_characters.
        fail_peek(after == ']' ? syntax::trailing_comma : syntax::trailing_characters);
    }
    fail_peek(syntax::trailing_characters);
}

void TextReader::end_map() {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_object);
    if (*c == '}') return eat();
    // Unlike end_seq, this does not look past the comma, so `,` gives trailing_comma even when
    // another member follows.
    fail_peek(*c == ',' ? syntax::trailing_comma : syntax::trailing_characters);
}

void TextReader::end() {
    if (parse_whitespace()) fail_peek(syntax::trailing_characters);
}

// The shared step between elements. It returns the first byte of the next element, still unread,
// or nullopt with the closing bracket still unread for the caller to eat. The caller sets first to
// true once for each container. `[1 2]` fails with expected_comma, `[1,]` with trailing_comma, and
// `[1,` with eof_value.
std::optional<char> TextReader::next_in(bool& first, char close, std::string_view eof,
                                        std::string_view expected_comma) {
    auto c = parse_whitespace();
    if (!c) fail_peek(eof);
    if (*c == close) return std::nullopt;
    if (!first) {
        if (*c != ',') fail_peek(expected_comma);
        eat();
        c = parse_whitespace();
        if (!c) fail_peek(syntax::eof_value);
        if (*c == close) fail_peek(syntax::trailing_comma);
    }
    first = false;
    return c;
}

bool TextReader::seq_next(bool& first) {
    return next_in(first, ']', syntax::eof_list, syntax::expected_list_comma_or_end).has_value();
}

bool TextReader::map_has_next(bool& first) {
    auto c = next_in(first, '}', syntax::eof_object, syntax::expected_object_comma_or_end);
    if (!c) return false;
    if (*c != '"') fail_peek(syntax::key_must_be_a_string);
    // Eats the opening quote, so the caller must go on with a reader of string bodies, such as
    // read_str, check_str or ignore_str.
    eat();
    return true;
}

std::optional<std::string_view> TextReader::map_next_key(bool& first) {
    if (!map_has_next(first)) return std::nullopt;
    // An escaped key is decoded into key_, which the next escaped key overwrites, nested objects
    // included. Callers must copy the key before they read a value that may hold an object.
    return read_str(key_);
}

void TextReader::map_colon() {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_object);
    if (*c != ':') fail_peek(syntax::expected_colon);
    eat();
}

// The caller has eaten the first letter, so null arrives here as "ull". What follows the word is
// not looked at: in `nullx` the x is left for the next step to refuse.
void TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        auto c = next();
        if (!c) fail(syntax::eof_value);
        if (*c != static_cast<unsigned char>(expected)) fail(syntax::expected_ident);
    }
}

// ---------------------------------------------------------------- strings

std::uint16_t TextReader::decode_hex_escape() {
    // Fewer than four bytes left counts as an unfinished string, reported at the end of the input
    // and not at the escape.
    if (index_ + 4 > input_.size()) {
        index_ = input_.size();
        fail(syntax::eof_string);
    }
    std::uint16_t n = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(static_cast<unsigned char>(input_[index_]));
        ++index_;
        if (digit < 0) fail(syntax::invalid_escape);
        // Each digit shifts the earlier ones up by four bits: 00E9 passes through 0, 0, 0xE and
        // ends at 0xE9.
        n = static_cast<std::uint16_t>((n << 4) + digit);
    }
    return n;
}

// Starts just after the backslash and appends the decoded character to out.
void TextReader::parse_escape(std::string& out) {
    auto c = next();
    if (!c) fail(syntax::eof_string);
    switch (*c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: fail(syntax::invalid_escape);
    }
    std::uint16_t n = decode_hex_escape();
    // A trailing half that comes first has no leading half to join.
    if (n >= 0xDC00 && n <= 0xDFFF) fail(syntax::lone_leading_surrogate);
    if (n < 0xD800 || n > 0xDBFF) return text::utf8::append_code_point(out, n);
    // A leading surrogate: its trailing half must follow as another \u escape.
    for (char expected : {'\\', 'u'}) {
        auto following = peek();
        if (!following) fail(syntax::eof_string);
        eat();
        if (*following != static_cast<unsigned char>(expected)) fail(syntax::unexpected_end_of_hex_escape);
    }
    std::uint16_t n2 = decode_hex_escape();
    if (n2 < 0xDC00 || n2 > 0xDFFF) fail(syntax::lone_leading_surrogate);
    // Each half carries ten bits. D83D DE00 gives 0x3D << 10 = 0xF400, or 0x200 = 0xF600, plus
    // 0x10000 = 0x1F600. The largest pair gives 0x10FFFF, the last code point.
    char32_t code = (((static_cast<char32_t>(n) - 0xD800) << 10) | (static_cast<char32_t>(n2) - 0xDC00)) + 0x10000;
    text::utf8::append_code_point(out, code);
}

// Starts after the opening quote and ends after the closing one. With keep, a string without
// escapes comes back as a view of the input, without a copy; otherwise the view is of unescaped,
// which must outlive it. Without keep, nothing is stored, UTF-8 is not checked, and the returned
// view covers only the part after the last escape.
template <bool keep> std::string_view TextReader::scan_str(std::string& unescaped) {
    std::size_t start = index_;
    bool escaped = false;  // `unescaped` holds the text up to `start`
    bool high = false;     // a byte at or above 0x80 stands in the input's text
    while (true) {
        // Whole words are passed over while they are plain. The byte loop below then finds the
        // exact stop within the word, or walks the last bytes when fewer than eight remain.
        for (; index_ + 8 <= input_.size(); index_ += 8) {
            const std::uint64_t word = word_at(input_, index_);
            if (ends_plain_run(word)) break;
            if constexpr (keep) high = high || (word & high_bits) != 0;
        }
        while (index_ < input_.size()) {
            auto c = static_cast<unsigned char>(input_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if constexpr (keep) high = high || c >= 0x80;
            ++index_;
        }
        if (index_ == input_.size()) fail(syntax::eof_string);
        auto c = static_cast<unsigned char>(input_[index_]);
        if (c == '"') {
            std::string_view text = input_.substr(start, index_ - start);
            ++index_;
            if constexpr (keep) {
                // append returns the buffer itself, so text now views the whole decoded string and
                // not just its last run.
                if (escaped) text = unescaped.append(text);
                // Escapes decode to whole characters: only the input's own bytes can break UTF-8.
                if (high && !text::utf8::is_valid(text)) fail(syntax::invalid_unicode_code_point);
            }
            return text;
        }
        if constexpr (keep) {
            // The first escape replaces what the buffer held, since key_ arrives with an older key
            // in it; later escapes append. For `a\nb` the buffer grows from "a" to "a" and a
            // newline, and "b" joins at the closing quote.
            if (escaped)
                unescaped.append(input_.substr(start, index_ - start));
            else
                unescaped.assign(input_.substr(start, index_ - start));
            escaped = true;
        }
        ++index_;
        if (c != '\\') fail(syntax::control_character);
        if constexpr (keep)
            parse_escape(unescaped);
        else
            ignore_escape();
        // The next plain run begins after the escape; starting earlier would copy the escape's raw
        // text as well.
        start = index_;
    }
}

std::string_view TextReader::read_str(std::string& unescaped) { return scan_str<true>(unescaped); }

std::string TextReader::parse_str() {
    std::string out;
    const std::string_view text = read_str(out);
    // Equal pointers mean that the text was decoded into out already; otherwise it still lies in
    // the input and is copied.
    if (text.data() != out.data()) out.assign(text);
    return out;
}

void TextReader::ignore_escape() {
    auto c = next();
    if (!c) fail(syntax::eof_string);
    switch (*c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return;
        // Only the four hex digits are checked. Surrogates need not pair up here, unlike in
        // parse_escape.
        case 'u': decode_hex_escape(); return;
        default: fail(syntax::invalid_escape);
    }
}

void TextReader::ignore_str() {
    std::string unused;
    scan_str<false>(unused);
}

// Decodes the string and drops it, to raise the same errors as reading it would.
void TextReader::check_str() {
    std::string unescaped;
    read_str(unescaped);
}

// ---------------------------------------------------------------- numbers

bool TextReader::scan_number(std::uint64_t& significand) {
    auto c = next();
    if (!c) fail(syntax::eof_value);
    bool fits = true;
    significand = 0;
    if (*c == '0') {
        // Zero may not lead other digits: `01` is refused at the 1.
        if (is_digit(peek_or_null())) fail_peek(syntax::invalid_number);
    } else if (*c >= '1' && *c <= '9') {
        significand = *c - '0';
        while (is_digit(peek_or_null())) {
            unsigned digit = peek_or_null() - '0';
            // Tests before multiplying, so nothing wraps. With 1844674407370955161 so far, a 5
            // still fits and gives UINT64_MAX, while a 6 does not. The remaining digits are
            // consumed either way, because float_of needs the whole text.
            if (fits && significand > (UINT64_MAX - digit) / 10) fits = false;
            if (fits) significand = significand * 10 + digit;
            eat();
        }
    } else {
        fail(syntax::invalid_number);
    }
    if (peek_or_null() == '.') {
        eat();
        if (!is_digit(peek_or_null())) fail_peek(peek() ? syntax::invalid_number : syntax::eof_value);
        while (is_digit(peek_or_null())) eat();
        // A fraction makes the number a float even when it is zero, so 1.0 is never read as an
        // integer; an exponent does the same below.
        fits = false;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
        eat();
        if (peek_or_null() == '+' || peek_or_null() == '-') eat();
        auto digit = next();
        if (!digit) fail(syntax::eof_value);
        if (!is_digit(*digit)) fail(syntax::invalid_number);
        while (is_digit(peek_or_null())) eat();
        fits = false;
    }
    return fits;
}

Number TextReader::parse_number(bool positive) {
    // The minus sign has been eaten by now, so the text from start is unsigned and the sign
    // travels in positive.
    const std::size_t start = index_;
    std::uint64_t significand = 0;
    if (!scan_number(significand)) return float_of(positive, start);

    Number number;
    if (positive) {
        number.kind = Number::Kind::Unsigned;
        number.unsigned_value = significand;
    } else if (significand >= 1 && significand <= (std::uint64_t{1} << 63)) {
        number.kind = Number::Kind::Signed;
        // The subtraction wraps in unsigned arithmetic and the cast brings it back: 5 becomes 2^64
        // - 5, then -5. It also covers 2^63, whose positive value does not fit in int64_t.
        number.signed_value = static_cast<std::int64_t>(0 - significand);
    } else {
        // -0, and negatives below the signed range, are floating.
        number.kind = Number::Kind::Float;
        number.float_value = -static_cast<double>(significand);
    }
    return number;
}

Number TextReader::float_of(bool positive, std::size_t start) const {
    // strtod needs a terminated string, which a view into the input does not give.
    std::string text(input_.substr(start, index_ - start));
    bool overflow = false;
    double value = parse_double(text, overflow);
    if (overflow) fail(syntax::number_out_of_range);
    Number number;
    number.kind = Number::Kind::Float;
    number.float_value = positive ? value : -value;
    return number;
}

// ---------------------------------------------------------------- skipping

void TextReader::skip_value(bool checked) {
    // Iterative, so that a hostile depth costs no stack; the depth limit
    // holds all the same. Structure is checked as where values are read, so
    // malformed text gets the same message; numbers and strings are only
    // stepped over, whatever they hold.
    std::string open;  // brackets still open, innermost last
    // Each round reads one scalar or opens one bracket, then closes whatever ends there. With
    // checked, strings and numbers go through the full parsers, so bad UTF-8 and out-of-range
    // numbers fail too.
    while (true) {
        auto c = parse_whitespace();
        if (!c) fail_peek(syntax::eof_value);
        bool opened = false;
        std::uint64_t ignored = 0;
        switch (*c) {
            case 'n':
                eat();
                parse_ident("ull");
                break;
            case 't':
                eat();
                parse_ident("rue");
                break;
            case 'f':
                eat();
                parse_ident("alse");
                break;
            case '-':
                eat();
                if (checked)
                    parse_number(false);
                else
                    scan_number(ignored);
                break;
            case '"':
                eat();
                checked ? check_str() : ignore_str();
                break;
            case '[':
            case '{':
                // Stands in for enter without changing remaining_depth_: the open brackets count
                // as levels already taken. With 3 remaining, the third nested bracket fails, as it
                // would in enter.
                if (static_cast<int>(open.size()) + 1 >= remaining_depth_) fail_peek(syntax::recursion_limit);
                open += static_cast<char>(*c);
                eat();
                opened = true;
                break;
            default:
                if (!is_digit(*c)) fail_peek(syntax::expected_value);
                if (checked)
                    parse_number(true);
                else
                    scan_number(ignored);
        }
        // Close what ends here, then step to the next element or member.
        while (!open.empty()) {
            // True only right after a bracket opened. In `[[],1]` the inner array starts with
            // first true and closes; the outer one then goes on with first false and so demands
            // the comma.
            bool first = opened;
            opened = false;
            if (open.back() == '[') {
                if (seq_next(first)) break;
            } else if (map_has_next(first)) {
                checked ? check_str() : ignore_str();
                map_colon();
                break;
            }
            // seq_next and map_has_next leave the closing bracket unread; it goes together with
            // its entry in open.
            eat();
            open.pop_back();
        }
        if (open.empty()) return;
    }
}

// ---------------------------------------------------------------- values

ReadError TextReader::peek_invalid_type(std::string_view expected) {
    // The offending value is read in full so that the message can show it, which puts the position
    // after it; if it is malformed, its own error is thrown instead. Arrays and objects are named
    // without being read, with the position at their bracket. The error is returned, and the
    // caller throws it.
    std::string found;
    switch (peek_or_null()) {
        case 'n':
            eat();
            parse_ident("ull");
            found = "null";
            break;
        case 't':
            eat();
            parse_ident("rue");
            found = describe_bool(true);
            break;
        case 'f':
            eat();
            parse_ident("alse");
            found = describe_bool(false);
            break;
        case '-':
            eat();
            found = parse_number(false).describe();
            break;
        case '"':
            eat();
            found = describe_string(parse_str());
            break;
        case '[': return ReadError{invalid_type("sequence", expected).message, peek_position()};
        case '{': return ReadError{invalid_type("map", expected).message, peek_position()};
        default:
            if (is_digit(peek_or_null())) {
                found = parse_number(true).describe();
                break;
            }
            return ReadError{std::string(syntax::expected_value), peek_position()};
    }
    return at_position(invalid_type(found, expected));
}

// The view points into the input or into unescaped, so the caller keeps that buffer alive while
// using it.
std::string_view TextReader::string_text(std::string& unescaped) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c != '"') throw peek_invalid_type("a string");
    eat();
    return read_str(unescaped);
}

void TextReader::read_string(std::string& out) {
    std::string unescaped;
    const std::string_view text = string_text(unescaped);
    // The string has been read and checked by now; when discarding, only the storing is left out.
    if (discarding()) return;
    // A decoded string is moved out of its buffer, a plain one copied from the input.
    if (text.data() == unescaped.data())
        out = std::move(unescaped);
    else
        out.assign(text);
}

void TextReader::read_bool(bool& out) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c == 't') {
        eat();
        parse_ident("rue");
        out = true;
    } else if (*c == 'f') {
        eat();
        parse_ident("alse");
        out = false;
    } else {
        throw peek_invalid_type("a boolean");
    }
}

Number TextReader::read_number(std::string_view expected) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c == '-') {
        eat();
        return parse_number(false);
    }
    if (is_digit(*c)) return parse_number(true);
    throw peek_invalid_type(expected);
}

void TextReader::read_unit() {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c != 'n') throw peek_invalid_type("unit");
    eat();
    parse_ident("ull");
}

namespace {
nlohmann::json json_of(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned: return number.unsigned_value;
        case Number::Kind::Signed: return number.signed_value;
        case Number::Kind::Float: return number.float_value;
    }
    return nullptr;
}
}  // namespace

void TextReader::read_any(nlohmann::json& out) {
    if (discarding()) {
        // A discarded value is still checked in full, but skip_value builds no tree and does not
        // recurse.
        out = nullptr;
        return skip_value(true);
    }
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    switch (*c) {
        case 'n':
            eat();
            parse_ident("ull");
            out = nullptr;
            return;
        case 't':
            eat();
            parse_ident("rue");
            out = true;
            return;
        case 'f':
            eat();
            parse_ident("alse");
            out = false;
            return;
        case '-':
            eat();
            out = json_of(parse_number(false));
            return;
        case '"':
            eat();
            out = parse_str();
            return;
        case '[': {
            // Each level of recursion passes through enter, so the depth limit also bounds the
            // stack used here.
            enter();
            eat();
            out = nlohmann::json::array();
            bool first = true;
            while (seq_next(first)) {
                nlohmann::json element;
                read_any(element);
                out.push_back(std::move(element));
            }
            leave();
            end_seq();
            return;
        }
        case '{': {
            enter();
            eat();
            out = nlohmann::json::object();
            bool first = true;
            while (auto key = map_next_key(first)) {
                // Copied at once, because reading the member may overwrite key_.
                std::string name(*key);
                map_colon();
                nlohmann::json member;
                read_any(member);
                // A repeated key keeps its later value, whereas read_content keeps both.
                out[std::move(name)] = std::move(member);
            }
            leave();
            end_map();
            return;
        }
        default:
            if (is_digit(*c)) {
                out = json_of(parse_number(true));
                return;
            }
            fail_peek(syntax::expected_value);
    }
}

void TextReader::read_content(Content& out) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    // Clears what the caller's object held, so fields of an earlier value cannot linger. The null
    // case relies on this and returns without setting anything.
    out = Content{};
    auto set_number = [&](const Number& number) {
        switch (number.kind) {
            case Number::Kind::Unsigned:
                out.kind = Content::Kind::Unsigned;
                out.unsigned_value = number.unsigned_value;
                break;
            case Number::Kind::Signed:
                out.kind = Content::Kind::Signed;
                out.signed_value = number.signed_value;
                break;
            case Number::Kind::Float:
                out.kind = Content::Kind::Float;
                out.float_value = number.float_value;
                break;
        }
    };
    switch (*c) {
        case 'n':
            eat();
            parse_ident("ull");
            return;
        case 't':
            eat();
            parse_ident("rue");
            out.kind = Content::Kind::Bool;
            out.boolean = true;
            return;
        case 'f':
            eat();
            parse_ident("alse");
            out.kind = Content::Kind::Bool;
            // boolean is false already after the reset.
            return;
        case '-':
            eat();
            set_number(parse_number(false));
            return;
        case '"':
            eat();
            out.kind = Content::Kind::String;
            out.text = parse_str();
            return;
        case '[': {
            enter();
            eat();
            out.kind = Content::Kind::Seq;
            bool first = true;
            while (seq_next(first)) read_content(out.items.emplace_back());
            leave();
            end_seq();
            return;
        }
        case '{': {
            enter();
            eat();
            out.kind = Content::Kind::Map;
            bool first = true;
            while (auto key = map_next_key(first)) {
                map_colon();
                // The reference stays good during the nested read, which grows only the member's
                // own vectors and not this one. The key is copied here, before that read can
                // overwrite key_.
                auto& member = out.members.emplace_back(std::string(*key), Content{});
                read_content(member.second);
            }
            leave();
            end_map();
            return;
        }
        default:
            if (is_digit(*c)) {
                set_number(parse_number(true));
                return;
            }
            fail_peek(syntax::expected_value);
    }
}

std::size_t TextReader::read_variant_name(const std::string_view* names, std::size_t count) {
    std::string unescaped;
    const std::string_view name = string_text(unescaped);
    // The result is an index into names, so the caller's table must keep the order its own values
    // expect. Names match exactly, by bytes.
    for (std::size_t i = 0; i < count; ++i)
        if (names[i] == name) return i;
    throw at_position(unknown_variant(name, names, count));
}

// Accepts a variant as `"name"` or as `{"name":null}`, and returns the same index for both.
std::size_t TextReader::read_enum(const std::string_view* names, std::size_t count) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c == '"') return read_variant_name(names, count);
    if (*c != '{') fail_peek(syntax::expected_value);

    enter();
    eat();
    auto key = parse_whitespace();
    if (!key) fail_peek(syntax::eof_value);
    if (*key == '}') fail_peek(syntax::expected_value);
    if (*key != '"') fail_peek(syntax::key_must_be_a_string);
    std::size_t index = read_variant_name(names, count);
    map_colon();
    // The variants carry no data, so null is the only value allowed after the name.
    read_unit();
    leave();
    auto close = parse_whitespace();
    if (!close) fail_peek(syntax::eof_object);
    // One member is the limit: a comma here fails with expected_value.
    if (*close != '}') fail_peek(syntax::expected_value);
    eat();
    return index;
}

}  // namespace json
