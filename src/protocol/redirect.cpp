/*
 * Recognises the redirect back to the client and reads what it says. is_request_to decides by
 * comparing text, parse_redirect turns the query into a Redirect, and redirect_checks compares
 * that with the state sent and the configured issuer. The functions share no state.
 */
#include "protocol/redirect.hpp"

#include "url/form.hpp"
#include "url/url.hpp"

namespace protocol::redirect {

namespace {

// A redirect URI that is not a URL cannot be requested by a browser; it is
// then compared as written, which matches only the same text.
std::string as_requested(std::string_view redirect_uri) {
    auto serialised = url::normalize(redirect_uri);
    return serialised ? std::move(*serialised) : std::string(redirect_uri);
}

}  // namespace

bool is_request_to(std::string_view url, std::string_view redirect_uri) {
    if (redirect_uri.empty()) return false;
    const std::string uri = as_requested(redirect_uri);
    // Equality is settled first, so that past the prefix test below the URL is longer than the URI
    // and url[uri.size()] is in range.
    if (url == uri) return true;
    if (!url.starts_with(uri)) return false;
    // A URI that ends its query already ("...?" or "...&") is continued by
    // the provider's parameters directly.
    if (uri.find('?') != std::string::npos && (uri.back() == '?' || uri.back() == '&')) return true;
    // The next character must begin a query part or a fragment, or a longer path would match too:
    // for a URI ending in "/cb", "/cb?code=1" matches and "/cbx" does not.
    const char separator = uri.find('?') != std::string::npos ? '&' : '?';
    const char next = url[uri.size()];
    return next == separator || next == '#';
}

error::Result<Redirect, std::string> parse_redirect(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return error::fail("the redirect is not a URL: " + parsed.error());
    Redirect redirect;
    // A URL without a query is no error: it gives a Redirect whose fields are absent.
    if (!parsed->query()) return redirect;
    const std::pair<std::string_view, std::optional<std::string> Redirect::*> fields[] = {
        {"code", &Redirect::code},
        {"state", &Redirect::state},
        {"iss", &Redirect::iss},
        {"error", &Redirect::error},
        {"error_description", &Redirect::error_description},
    };
    // A field is set only while absent, so "code=a&code=b" leaves "a". Names outside the table are
    // ignored.
    for (auto& [name, value] : url::form::parse(*parsed->query()))
        for (auto [field_name, field] : fields)
            if (name == field_name && !(redirect.*field)) redirect.*field = std::move(value);
    return redirect;
}

std::vector<model::Check> redirect_checks(const Redirect& redirect, std::string_view state_sent,
                                          std::string_view issuer) {
    std::vector<model::Check> checks;
    const std::string state_name(name::state_matches);
    // A state that comes back is compared even when none was sent. No check is made when none was
    // sent and none came back.
    if (redirect.state) {
        bool same = *redirect.state == state_sent;
        checks.push_back(model::Check::of(state_name, same, same ? "" : "the redirect's state is not the one sent"));
    } else if (!state_sent.empty()) {
        checks.push_back(model::Check::of(state_name, false, "the redirect has no state"));
    }
    if (redirect.iss)
        checks.push_back(model::Check::of(std::string(name::iss_is_issuer), *redirect.iss == issuer, *redirect.iss));
    return checks;
}

}  // namespace protocol::redirect
