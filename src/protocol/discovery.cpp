/*
 * Takes provider discovery from typed text to filled endpoints. `well_known_url` settles the
 * address, `request_for` makes the GET for it, `read_answer` reduces the answer to a map of known
 * names, and `endpoints_from` copies that map into an `Endpoints`. The last two share the
 * `members` table, so a further endpoint is added there once and both reading and filling pick it
 * up.
 */
#include "protocol/discovery.hpp"

#include <array>
#include <utility>

#include "json/access.hpp"
#include "json/codec.hpp"
#include "protocol/answer.hpp"
#include "protocol/requests.hpp"
#include "text/trim.hpp"
#include "url/url.hpp"

namespace protocol::discovery {

namespace {

using Field = std::string model::Endpoints::*;

// The discovery members that fill Endpoints, in the order of its fields.
constexpr std::array<std::pair<std::string_view, Field>, 6> members{{
    {"issuer", &model::Endpoints::issuer},
    {"authorization_endpoint", &model::Endpoints::authorization_endpoint},
    {"token_endpoint", &model::Endpoints::token_endpoint},
    {"userinfo_endpoint", &model::Endpoints::userinfo_endpoint},
    {"jwks_uri", &model::Endpoints::jwks_uri},
    {"end_session_endpoint", &model::Endpoints::end_session_endpoint},
}};

}  // namespace

error::Result<std::string, std::string> well_known_url(std::string_view input) {
    std::string_view typed = text::trim(input);
    if (typed.empty()) return error::fail(std::string("enter the issuer or the well-known URL"));
    auto parsed = url::parse(typed);
    // Parsing serves only as a check: the result is the trimmed text as typed, not a normalised
    // form.
    if (!parsed) return error::fail("\"" + std::string(typed) + "\" is not a URL: " + parsed.error());
    // Text that already contains a well-known path is taken whole, without the suffix and with any
    // trailing slash kept.
    if (typed.find("/.well-known/") != std::string_view::npos) return std::string(typed);
    while (typed.ends_with('/')) typed.remove_suffix(1);
    return std::string(typed) + std::string(well_known_suffix);
}

model::HttpRequest request_for(std::string well_known) { return requests::get(std::move(well_known)); }

error::Result<Discovered, std::string> read_answer(const model::HttpResponse& answer) {
    // Any other status fails here, even another success code such as 204.
    if (answer.status != 200) return error::fail("the provider answered " + answer::error_of(answer));
    auto document = json::parse(answer.body);
    if (!document) return error::fail(std::string("the answer is not JSON, so not a discovery document"));
    // One of the two endpoints as a string is enough; an issuer alone is refused.
    if (!document->is_object() ||
        !(json::string_member(*document, "authorization_endpoint") || json::string_member(*document, "token_endpoint")))
        return error::fail(std::string("the answer is JSON, but not a discovery document: it names no endpoint"));
    Discovered discovered;
    for (const auto& member : members) {
        auto it = document->find(member.first);
        // A known member that is not a string is skipped without failing the rest, so its name is
        // simply missing from the map.
        if (it != document->end() && it->is_string()) discovered.emplace(member.first, it->get<std::string>());
    }
    return discovered;
}

model::Endpoints endpoints_from(const Discovered& discovered) {
    model::Endpoints endpoints;
    for (auto [name, field] : members) {
        auto it = discovered.find(std::string(name));
        // A name that was not discovered leaves its field at the default.
        if (it != discovered.end()) endpoints.*field = it->second;
    }
    return endpoints;
}

}  // namespace protocol::discovery
