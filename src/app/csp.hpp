#pragma once
// The content security policy sent with every stored page: all script from
// the page's own origin, inline styles allowed, images only from the origin
// or data URLs, no framing, forms or plug-in objects.

#include <string>

#include "app/context.hpp"

namespace app {

// The policy as a header value: directives in name order, "; "-separated. A
// development build's page may also reach the development server's socket.
std::string content_security_policy(Build build);

}  // namespace app
