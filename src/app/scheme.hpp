#pragma once
// The page's own URL scheme, "quorvelle://localhost/...": serves the stored
// front-end, decompressed, with the content security policy attached. It is
// registered as secure and CORS-enabled.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view page_scheme = "quorvelle";

// `policy` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const std::string& policy);

}  // namespace app
