#pragma once
// The host of a URL: domains lower-cased, IPv4 addresses in any of the forms
// browsers accept written as four decimals, IPv6 addresses compressed, and
// the opaque hosts of other schemes only escaped.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace url::host {

// The serialised host, or the reason it is not one. `special` is true for the
// schemes whose hosts are domains or addresses (http, https, ws, wss, ftp,
// file). The input may hold percent escapes; it must not be empty.
error::Result<std::string, std::string> parse(std::string_view input, bool special);

}  // namespace url::host
