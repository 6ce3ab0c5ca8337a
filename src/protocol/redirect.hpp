#pragma once
// The redirect back to the client: whether a URL is one, what its query says,
// and how its state and issuer compare with what was sent and configured.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "model/check.hpp"

namespace protocol::redirect {

// The parameters of a redirect's query, each absent when the query lacks it.
struct Redirect {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> iss;
    std::optional<std::string> error;
    std::optional<std::string> error_description;

    friend bool operator==(const Redirect&, const Redirect&) = default;
};

namespace name {
inline constexpr std::string_view state_matches = "state matches";
inline constexpr std::string_view iss_is_issuer = "iss in the redirect is the issuer (RFC 9207)";
}  // namespace name

// The one rule that tells whether `url`, as the browser requests it, goes to
// the redirect URI: it is the redirect URI, or continues it with its query
// ("?", or "&" when the URI has a query of its own) or a fragment. The
// redirect URI is taken in its serialised form (host in lower case, default
// port dropped), which is how the browser requests it; the URL is compared
// bytewise against that. An empty redirect URI matches nothing.
bool is_request_to(std::string_view url, std::string_view redirect_uri);

// Reads the query (never the fragment); the first pair of each name counts.
// Fails with "the redirect is not a URL: {}".
error::Result<Redirect, std::string> parse_redirect(std::string_view url);

// "state matches" and, when the redirect names an issuer, "iss in the
// redirect is the issuer (RFC 9207)".
std::vector<model::Check> redirect_checks(const Redirect& redirect, std::string_view state_sent,
                                          std::string_view issuer);

}  // namespace protocol::redirect
