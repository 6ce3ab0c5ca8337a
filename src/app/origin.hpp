#pragma once
// The page's own origin, the one place the window may show: every address
// the page tries to leave for is judged here.

#include <optional>
#include <string>
#include <string_view>

namespace app {

// "scheme://host[:port]" of an absolute address with a host (the scheme's
// default port left out), or nothing for one without (about:blank, data:).
std::optional<std::string> origin_of(std::string_view address);

// Whether `address` is at `origin` ("quorvelle://localhost").
bool at_origin(std::string_view address, std::string_view origin);

// The pattern of the pages a user script runs in at `origin`
// ("http://127.0.0.1/*" for "http://127.0.0.1:1420"): such patterns name no
// port. Nothing for an origin without a host.
std::optional<std::string> script_pattern(std::string_view origin);

}  // namespace app
