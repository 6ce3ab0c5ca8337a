/*
 * Builds the requests that steps send, and the pieces they are made of. authorize_request lets
 * check_entries block the step first, then collects the parameters, drops empty ones and merges
 * the user's extras last. add_client_auth puts placeholders where credentials belong, and
 * basic_auth makes the text of a Basic credential. url_with_params turns a finished request into
 * an address.
 */
#include "protocol/requests.hpp"

#include <algorithm>
#include <set>

#include "crypto/base64.hpp"
#include "crypto/digest.hpp"
#include "text/trim.hpp"
#include "url/form.hpp"
#include "url/url.hpp"

namespace protocol::requests {

using model::ClientAuth;
using model::Fill;
using model::Param;

// An engaged result means stop: it is the blocked step to return, while nullopt lets the caller go
// on building. With ignore_validation set, blank values do reach the request.
std::optional<model::StepRequest> check_entries(const model::RunConfig& config, std::initializer_list<Entry> entries) {
    if (config.ignore_validation) return std::nullopt;
    for (const auto& entry : entries)
        if (text::is_blank(entry.value))
            return model::StepRequest::blocked(std::string(entry.name) + " is empty: fill it in under Configure");
    return std::nullopt;
}

Param placeholder(std::string name, Fill fill) {
    Param param = Param::make(std::move(name), "");
    param.secret = true;
    param.fill = fill;
    return param;
}

namespace {

model::HttpRequest request_of(std::string method, std::string url) {
    model::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

}  // namespace

model::HttpRequest post(std::string url) { return request_of("POST", std::move(url)); }

model::HttpRequest get(std::string url) { return request_of("GET", std::move(url)); }

Param secret_from_step(std::string name, std::string value, std::string what, std::uint32_t step) {
    Param param = Param::from_step(std::move(name), std::move(value), std::move(what), step);
    param.secret = true;
    return param;
}

// Basic adds no client_id parameter, since that credential carries the id itself. The others
// append to params, so a with_extra call made afterwards can replace what they added, but not the
// Authorization header.
void add_client_auth(model::HttpRequest& request, const model::ClientConfig& client) {
    auto& params = request.params;
    switch (client.client_auth) {
        case ClientAuth::None: params.push_back(Param::make("client_id", client.client_id)); break;
        case ClientAuth::ClientSecretBasic:
            request.headers.push_back(placeholder("Authorization", Fill::BasicAuth));
            break;
        case ClientAuth::ClientSecretPost:
            params.push_back(Param::make("client_id", client.client_id));
            params.push_back(placeholder("client_secret", Fill::ClientSecret));
            break;
        case ClientAuth::PrivateKeyJwt:
            params.push_back(Param::make("client_id", client.client_id));
            params.push_back(
                Param::make("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"));
            params.push_back(placeholder("client_assertion", Fill::ClientAssertion));
            break;
    }
}

// With scope=a in the list, the extras scope=b and scope=c give scope=b, scope=c: the first
// replaces, the second is appended. The two lists must be different vectors, since appending while
// reading the same one would invalidate the loop.
void with_extra(std::vector<Param>& params, const std::vector<Param>& extras) {
    // Only the params held before the merge can be replaced, each name once.
    const auto existing = static_cast<std::ptrdiff_t>(params.size());
    std::set<std::string, std::less<>> replaced;
    for (const auto& extra : extras) {
        auto name = text::trim(extra.name);
        if (name.empty()) continue;
        Param param = Param::make(std::string(name), extra.value);
        if (!replaced.contains(name)) {
            auto end = params.begin() + existing;
            auto same = std::find_if(params.begin(), end, [&](const Param& p) { return p.name == name; });
            if (same != end) {
                *same = std::move(param);
                // The name still views the extra's own text, not the param just moved away, so it
                // is valid here.
                replaced.emplace(name);
                continue;
            }
        }
        params.push_back(std::move(param));
    }
}

crypto::SecretString basic_auth(std::string_view id, std::string_view secret) {
    std::string joined;
    // Reserving the full encoded size up front keeps the string from growing, which would leave a
    // copy of the secret in freed memory that the wipe below cannot reach.
    joined.reserve(url::form::encoded_size(id) + 1 + url::form::encoded_size(secret));
    // Encoding turns a ":" inside the id into "%3A", so the first plain ":" is the separator: id
    // "a b" and secret "x:y" join as "a+b:x%3Ay".
    url::form::append_encoded(joined, id);
    joined += ':';
    url::form::append_encoded(joined, secret);
    std::string encoded =
        crypto::base64::encode(joined, crypto::base64::Alphabet::Standard, crypto::base64::Padding::With);
    crypto::wipe(joined);
    crypto::SecretString out("Basic ");
    out.append(encoded);
    crypto::wipe(encoded);
    return out;
}

error::Result<std::string, std::string> url_with_params(const model::HttpRequest& request) {
    auto parsed = url::parse(request.url);
    if (!parsed) return error::fail("\"" + request.url + "\" is not a URL: " + parsed.error());
    std::vector<url::form::PairView> pairs;
    pairs.reserve(request.params.size());
    // The pairs view the request's strings without copying them; request stays unchanged until
    // they are appended.
    for (const auto& param : request.params) pairs.emplace_back(param.name, param.value);
    parsed->append_query_pairs(pairs);
    return parsed->href();
}

// The hash is taken over the verifier's characters as sent, not over the random bytes they encode.
// Its 32 bytes become 43 characters.
std::string code_challenge(std::string_view code_verifier) {
    return crypto::base64::encode_url(crypto::digest::sha256(code_verifier));
}

model::StepRequest authorize_request(const model::Run& run) {
    const auto& config = run.config;
    const auto& client = config.client;
    if (auto blocked = check_entries(config, {{"authorization_endpoint", config.endpoints.authorization_endpoint},
                                              {"client_id", client.client_id},
                                              {"redirect_uri", client.redirect_uri}}))
        return *blocked;

    auto request = get(config.endpoints.authorization_endpoint);
    auto& params = request.params;
    params.push_back(Param::make("response_type", "code"));
    params.push_back(Param::make("client_id", client.client_id));
    params.push_back(Param::make("redirect_uri", client.redirect_uri));
    params.push_back(Param::make("scope", client.scope));
    params.push_back(Param::make("state", run.values.state));
    // A nonce belongs to OpenID Connect requests only; scope words are case-sensitive.
    auto words = text::split_white_space(client.scope);
    // The word must stand alone: "openid email" brings a nonce, "openidx" does not.
    if (std::find(words.begin(), words.end(), "openid") != words.end())
        params.push_back(Param::make("nonce", run.values.nonce));
    if (run.options.pkce) {
        params.push_back(Param::make("code_challenge", code_challenge(run.values.code_verifier)));
        params.push_back(Param::make("code_challenge_method", "S256"));
    }
    // Empty values go before the user's extras, which may be empty on purpose.
    std::erase_if(params, [](const Param& p) { return p.value.empty(); });
    // Merging after the clean-up means an extra can take the place of a built parameter such as
    // state. If the scope was empty and dropped, an extra named scope is appended instead.
    with_extra(params, client.extra_authorize);
    return model::StepRequest::ready(std::move(request));
}

}  // namespace protocol::requests
