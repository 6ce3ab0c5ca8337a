#pragma once
// What HTTP allows in a request line and its header fields. libcurl sends
// header lines as it is given them, so a line break in a value would start a
// header (or a request) of its own: everything is checked before sending.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Header {
    std::string name;
    std::string value;

    friend bool operator==(const Header&, const Header&) = default;
};

// A token (RFC 9110): one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_token(std::string_view text);

// Visible ASCII, spaces, tabs and bytes from 0x80 up; no other control byte.
bool is_field_value(std::string_view text);

// Why the header cannot be sent, or nothing when it can. The value itself is
// never quoted: it may be a credential.
std::optional<std::string> header_fault(const Header& header);

// The first header of that name in any letter case.
const Header* find_header(const std::vector<Header>& headers, std::string_view name);

}  // namespace http
