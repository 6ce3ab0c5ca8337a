#pragma once
// The content security policy sent with every stored page: all script from
// the page's own origin, inline styles allowed, images only from the origin
// or data URLs, no framing, forms or plug-in objects.

#include <string>

namespace app {

// The policy as a header value: directives in name order, "; "-separated.
std::string content_security_policy();

}  // namespace app
