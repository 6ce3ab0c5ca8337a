#pragma once
// UTF-8: checks, cleaning and decoding. Text that enters the model from
// outside (answers, browser events, files) is cleaned here, so the writers
// never meet invalid bytes; every other piece of the program that walks text
// character by character does it through these functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

bool is_valid(std::string_view bytes);

// Each maximal invalid sequence becomes U+FFFD, as lossy decoders do.
std::string clean(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_code_point(std::string& out, char32_t code);

// The length of the well-formed sequence that starts at bytes[at], 0 when
// none starts there.
std::size_t valid_length(std::string_view bytes, std::size_t at);

// Decodes the character at text[at] and moves `at` past it. Meant for valid
// text; a lead byte whose sequence is cut short, or a stray continuation
// byte, is taken as a character of its own.
char32_t next(std::string_view text, std::size_t& at);

// The number of characters of valid UTF-8 text: its lead bytes.
std::size_t char_count(std::string_view text);

// The first `count` characters (code points, not bytes) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace text::utf8
