#include "http/headers.hpp"

#include "text/ascii.hpp"
#include "text/quote.hpp"

namespace http {

namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool is_field_value(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
    }
    return true;
}

std::optional<std::string> header_fault(const Header& header) {
    if (!is_token(header.name)) return text::quote_debug(header.name) + " is not a valid HTTP header name";
    if (!is_field_value(header.value)) {
        return "the value of the header " + text::quote_debug(header.name) +
               " holds a line break or another control character, which HTTP does not allow";
    }
    return std::nullopt;
}

const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (text::ascii::equals_ignore_case(header.name, name)) return &header;
    }
    return nullptr;
}

}  // namespace http
