/*
 * Plays the browser's part in a sign-in, from the authorization address to the redirect back to
 * the client. Each round sends one request with the cookies that match its path, stores the
 * cookies of the answer, and then either follows a redirect or posts the form that the page's
 * script would submit. The loop ends when a redirect points at the client's redirect_uri, which is
 * returned and not requested. A failed request, a page that offers no way on, or too many steps
 * ends it with an error text.
 */
#include "sign_in.hpp"

#include <cctype>
#include <optional>
#include <regex>

#include "protocol/redirect.hpp"
#include "text/ascii.hpp"
#include "url/form.hpp"
#include "url/url.hpp"

namespace testing_support {

namespace {

// Bounds the loop in sign_in, so a provider that redirects in a circle gives an error instead of a
// hang.
constexpr int max_steps = 20;

struct Cookie {
    std::string name;
    std::string value;
    std::string path;
};

// Strips plain spaces only, and returns a view into the caller's text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Enough of a cookie jar for one provider on one origin: names, values and
// paths; a cookie set empty or already expired is dropped.
class Jar {
public:
    void take(const std::vector<http::Header>& headers) {
        for (const auto& header : headers) {
            if (!text::ascii::equals_ignore_case(header.name, "set-cookie")) continue;
            std::string_view text = header.value;
            auto semicolon = text.find(';');
            std::string_view pair = text.substr(0, semicolon);
            auto equals = pair.find('=');
            if (equals == std::string_view::npos) continue;
            Cookie cookie{std::string(trimmed(pair.substr(0, equals))), std::string(trimmed(pair.substr(equals + 1))),
                          "/"};
            bool expired = cookie.value.empty();
            // Lower case is for matching only. The copy starts at the semicolon and keeps its
            // length, so positions in it map back to the header: in "sid=a; Path=/Auth" the
            // semicolon is at 5 and the path at 7 in the copy, so the original "/Auth" starts at
            // 12. Without a semicolon the copy is empty and the path pattern cannot match.
            std::string attributes =
                semicolon == std::string_view::npos ? "" : text::ascii::to_lower(text.substr(semicolon));
            if (attributes.find("expires=thu, 01 jan 1970") != std::string::npos ||
                attributes.find("max-age=0") != std::string::npos)
                expired = true;
            std::smatch path;
            if (std::regex_search(attributes, path, std::regex("; *path=([^;]*)"))) {
                // Attribute values keep their case.
                cookie.path = std::string(text.substr(semicolon + static_cast<std::size_t>(path.position(1)),
                                                      static_cast<std::size_t>(path.length(1))));
            }
            // Name and path together identify a cookie. The old entry goes first in either case,
            // so a new value replaces it and an expired one deletes it.
            std::erase_if(cookies_, [&](const Cookie& c) { return c.name == cookie.name && c.path == cookie.path; });
            if (!expired) cookies_.push_back(std::move(cookie));
        }
    }

    // The Cookie header for a request to `path`; empty when nothing matches.
    std::string header_for(std::string_view path) const {
        std::string out;
        for (const auto& cookie : cookies_) {
            // A cookie path of "/auth" matches "/auth" and "/auth/x" but not "/authors": the
            // prefix must end at a slash or at the end of the request path.
            bool matches =
                path.starts_with(cookie.path) &&
                (path.size() == cookie.path.size() || cookie.path.ends_with('/') || path[cookie.path.size()] == '/');
            if (!matches) continue;
            if (!out.empty()) out += "; ";
            out += cookie.name + "=" + cookie.value;
        }
        return out;
    }

private:
    std::vector<Cookie> cookies_;
};

std::string html_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            auto end = text.find(';', i);
            if (end != std::string_view::npos) {
                std::string_view entity = text.substr(i + 1, end - i - 1);
                std::optional<char> c;
                if (entity.size() > 1 && entity[0] == '#')
                    c = static_cast<char>(std::stoi(std::string(entity.substr(1))));
                else if (entity == "amp")
                    c = '&';
                else if (entity == "lt")
                    c = '<';
                else if (entity == "gt")
                    c = '>';
                else if (entity == "quot")
                    c = '"';
                // In "a&amp;b" the index jumps from the ampersand at 1 to the semicolon at 5, and
                // the loop's increment moves on to "b". An entity not handled above, such as
                // "&nbsp;", is copied through unchanged.
                if (c) {
                    out += *c;
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Finds double-quoted values only. The whitespace required before the name keeps "name" from
// matching inside "data-name". An absent attribute gives nullopt, an empty one an empty string.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(tag, found, std::regex("\\s" + name + "=\"([^\"]*)\""))) return std::nullopt;
    return html_decoded(found[1].str());
}

struct Form {
    std::string action;
    std::string body;
};

// The form that the page's script submits: the one named by
// document.getElementById("...").requestSubmit() or .click() on its button.
std::optional<Form> self_submitted_form(const std::string& page) {
    std::smatch script;
    if (!std::regex_search(page, script, std::regex(R"re(getElementById\("([^"]+)"\)\.(requestSubmit|click)\(\))re")))
        return std::nullopt;
    std::string id = script[1].str();
    std::smatch form;
    // The body is matched lazily, so it stops at the first closing form tag, and [\s\S] lets it
    // span line breaks.
    if (!std::regex_search(page, form, std::regex("<form[^>]*\\sid=\"" + id + "\"[^>]*>([\\s\\S]*?)</form>")))
        return std::nullopt;
    // Cut down to the opening tag, so that an attribute of an element inside the form cannot be
    // taken for the form's own.
    std::string tag = form[0].str().substr(0, form[0].str().find('>') + 1);
    auto action = attribute(tag, "action");
    if (!action) return std::nullopt;
    std::vector<url::form::Pair> fields;
    std::string inner = form[1].str();
    const std::regex input_tag("<input[^>]*>");
    // The iterator refers to both the text and the pattern, so they are named variables that
    // outlive the loop. Inputs without a name are left out, and a missing value is sent as empty.
    for (std::sregex_iterator input(inner.begin(), inner.end(), input_tag), end; input != end; ++input) {
        auto name = attribute(input->str(), "name");
        if (name) fields.emplace_back(*name, attribute(input->str(), "value").value_or(""));
    }
    std::vector<url::form::PairView> views(fields.begin(), fields.end());
    return Form{*action, url::form::serialize(views)};
}

// A Location or form action on the same origin as `base`.
std::string resolved(std::string_view target, std::string_view base) {
    if (!target.starts_with('/')) return std::string(target);
    auto parsed = url::parse(base);
    if (!parsed || !parsed->host()) return std::string(target);
    std::string origin = parsed->scheme() + "://" + *parsed->host();
    if (parsed->port()) origin += ":" + std::to_string(*parsed->port());
    return origin + std::string(target);
}

// An address that does not parse counts as "/", which leaves only cookies for the root path to
// match.
std::string path_of(std::string_view address) {
    auto parsed = url::parse(address);
    return parsed ? parsed->path() : "/";
}

}  // namespace

error::Result<SignedIn, std::string> sign_in(const http::Client& client, std::string_view authorize_url,
                                             std::string_view redirect_uri) {
    SignedIn result;
    Jar jar;
    std::string method = "GET";
    std::string address(authorize_url);
    std::string body;
    for (int step = 0; step < max_steps; ++step) {
        result.visited.push_back(method + " " + address);
        http::Request request{method, address, {{"Accept", "text/html"}}, std::nullopt};
        // Worked out anew for each request, since both the path and the jar change between steps.
        if (auto cookies = jar.header_for(path_of(address)); !cookies.empty())
            request.headers.push_back({"Cookie", cookies});
        if (method == "POST") {
            request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
            // Built from a view of the local body, which therefore stays untouched until the
            // request has been sent.
            request.body = std::string_view(body);
        }
        auto answer = client.send(request);
        if (!answer) return error::fail(method + " " + address + ": " + answer.error().text());
        // Before the redirect check, because an answer that redirects can also set cookies that
        // the next request needs.
        jar.take(answer->headers);

        if (const http::Header* location = http::find_header(answer->headers, "location");
            location && answer->status >= 300 && answer->status < 400) {
            std::string next = resolved(location->value, address);
            // Compared before following, so nothing has to listen at the client's address.
            if (protocol::redirect::is_request_to(next, redirect_uri)) {
                result.redirect = std::move(next);
                return result;
            }
            // Every other redirect is followed with GET and no body, also after a POST.
            method = "GET";
            address = std::move(next);
            body.clear();
            continue;
        }
        // Pages with any status but 200 are not searched for a form, so an error page ends the
        // sign-in with its first 400 bytes in the message.
        auto form = answer->status == 200 ? self_submitted_form(answer->body) : std::nullopt;
        if (!form) {
            return error::fail(method + " " + address + " answered " + std::to_string(answer->status) +
                               " without a redirect or a page that submits itself: " + answer->body.substr(0, 400));
        }
        method = "POST";
        address = resolved(form->action, address);
        body = std::move(form->body);
    }
    return error::fail("no redirect to " + std::string(redirect_uri) + " after " + std::to_string(max_steps) +
                       " steps");
}

}  // namespace testing_support
