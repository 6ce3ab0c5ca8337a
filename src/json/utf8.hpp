#pragma once
// UTF-8 checks. Text that enters the model from outside (answers, browser
// events, files) is cleaned here, so the writers never meet invalid bytes.

#include <string>
#include <string_view>

namespace json::utf8 {

bool is_valid(std::string_view bytes);

// Each maximal invalid sequence becomes U+FFFD, as lossy decoders do.
std::string clean(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_code_point(std::string& out, char32_t code);

}  // namespace json::utf8
