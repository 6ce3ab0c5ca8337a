#pragma once

// The browser's part of an authorization code flow against the test
// provider started with auto interactions, done with the back channel's own
// HTTP client: redirects followed, cookies kept, and each page that submits
// a form by script answered by posting that form with its filled-in fields,
// until the provider sends the browser to the redirect URI.

#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "http/client.hpp"

namespace testing_support {

struct SignedIn {
    std::string redirect;              // the address the provider sent the browser to
    std::vector<std::string> visited;  // "GET <url>" / "POST <url>", in order
};

// Fails with what the provider answered when it neither redirects nor
// serves a page that submits itself, or after too many steps.
error::Result<SignedIn, std::string> sign_in(const http::Client& client, std::string_view authorize_url,
                                             std::string_view redirect_uri);

}  // namespace testing_support
