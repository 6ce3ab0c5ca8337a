/*
 * Makes the copy of a run that is written to disk. for_disk copies the whole run, then rewrites
 * the copy part by part: configuration, steps with their requests, responses and hops, and finally
 * the artifacts. Fields that may carry secrets go through the mask rules, which also give valid
 * UTF-8; the other texts listed here only have their UTF-8 repaired through make_valid. A field
 * that none of these functions names is copied unchanged, so a new text field needs a line here.
 */
#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace mask {

namespace {

// Copied texts are kept as they are; only invalid UTF-8 is repaired, so that
// the run file always reads back.
void make_valid(std::string& text) {
    if (!text::utf8::is_valid(text)) text = text::utf8::clean(text);
}
void make_valid(std::optional<std::string>& text) {
    if (text) make_valid(*text);
}
void make_valid(std::vector<std::string>& texts) {
    for (auto& text : texts) make_valid(text);
}
void make_valid(std::optional<nlohmann::json>& value) {
    if (value) *value = detail::clean_value(*value);
}

// A value recorded under a header or parameter name. Cookie values never
// reach a run file, whatever the header that carries them.
std::string value_for_disk(std::string_view name, std::string_view value, bool secret) {
    // Secrecy is tested first, so a value flagged secret is replaced whole even under a cookie
    // name, and an empty one stays empty. Otherwise "Cookie" with "a=1; b=2" keeps both names and
    // loses both values, and other names go through the address rule.
    if (secret || is_secret_key(name)) return detail::keep_empty(value);
    if (text::ascii::equals_ignore_case(name, "cookie")) return mask_cookie_header(value);
    if (text::ascii::equals_ignore_case(name, "set-cookie")) return mask_cookie_lines(value);
    return mask_in_urls(value);
}

// The value is removed altogether rather than replaced by the mask text; the name, attributes and
// blocked text stay.
model::Cookie cookie_for_disk(const model::Cookie& cookie) {
    model::Cookie out = cookie;
    make_valid(out.name);
    make_valid(out.attributes);
    make_valid(out.blocked);
    out.value.reset();
    return out;
}

// Each item of `items` through `for_disk`.
template <class T, class ForDisk> void each_for_disk(std::vector<T>& items, ForDisk for_disk) {
    // for_disk returns a new item before the old one is overwritten, so order and count stay the
    // same.
    for (auto& item : items) item = for_disk(item);
}

// The masked fields are computed from the input hop and need no make_valid, since the mask
// functions already return valid UTF-8.
model::Hop hop_for_disk(const model::Hop& hop) {
    model::Hop out = hop;
    make_valid(out.kind);
    make_valid(out.method);
    make_valid(out.error);
    out.url = mask_in_urls(hop.url);
    if (hop.location) out.location = mask_in_urls(*hop.location);
    if (hop.body) out.body = mask_text(*hop.body);
    out.request_headers = headers_for_disk(hop.request_headers);
    out.response_headers = headers_for_disk(hop.response_headers);
    // Pointers let the loop change the four lists in place; a braced list of the vectors
    // themselves would hold copies.
    for (auto* cookies : {&out.cookies_sent, &out.cookies_not_sent, &out.cookies_set, &out.cookies_refused})
        each_for_disk(*cookies, cookie_for_disk);
    return out;
}

model::Step step_for_disk(const model::Step& step) {
    model::Step out = step;
    make_valid(out.title);
    make_valid(out.summary);
    make_valid(out.error);
    for (auto& check : out.checks) {
        make_valid(check.name);
        make_valid(check.detail);
    }
    // out is a copy of step, so out.request is present whenever step.request is; the same holds
    // for the response below.
    if (step.request) {
        auto& request = *out.request;
        make_valid(request.method);
        request.url = mask_in_urls(step.request->url);
        // Request headers are params here and carry their own secret flag, unlike a hop's headers,
        // which are judged by name alone.
        each_for_disk(request.headers, param_for_disk);
        each_for_disk(request.params, param_for_disk);
    }
    if (step.response) {
        make_valid(out.response->content_type);
        out.response->body = mask_text(step.response->body);
    }
    each_for_disk(out.hops, hop_for_disk);
    return out;
}

// Works in place on the copy that for_disk owns. Only the extra parameters can carry a secret
// flag, so they go through param_for_disk.
void config_for_disk(model::RunConfig& config) {
    auto& endpoints = config.endpoints;
    for (auto* text : {&endpoints.issuer, &endpoints.authorization_endpoint, &endpoints.token_endpoint,
                       &endpoints.userinfo_endpoint, &endpoints.jwks_uri, &endpoints.end_session_endpoint})
        make_valid(*text);
    auto& client = config.client;
    for (auto* text : {&client.client_id, &client.redirect_uri, &client.post_logout_redirect_uri, &client.scope,
                       &client.assertion_header, &client.assertion_claims})
        make_valid(*text);
    each_for_disk(client.extra_authorize, param_for_disk);
    each_for_disk(client.extra_token, param_for_disk);
}

void artifacts_for_disk(model::Artifacts& artifacts) {
    if (artifacts.redirect_url) artifacts.redirect_url = mask_in_urls(*artifacts.redirect_url);
    if (artifacts.logout_redirect_url) artifacts.logout_redirect_url = mask_in_urls(*artifacts.logout_redirect_url);
    make_valid(artifacts.code);
    make_valid(artifacts.id_token_claims);
    make_valid(artifacts.userinfo);
    // Tokens are a JSON value and keep their structure under the mask rules, while the assertion
    // below is a single text replaced whole unless it is empty.
    if (artifacts.tokens) artifacts.tokens = mask(*artifacts.tokens);
    if (artifacts.assertion) artifacts.assertion = detail::keep_empty(*artifacts.assertion);
}

}  // namespace

std::vector<model::Header> headers_for_disk(const std::vector<model::Header>& headers) {
    std::vector<model::Header> out;
    out.reserve(headers.size());
    // The value is judged by the name as recorded, while the name written out is the repaired one.
    for (const auto& [name, value] : headers) out.emplace_back(detail::clean(name), value_for_disk(name, value, false));
    return out;
}

model::Param param_for_disk(const model::Param& param) {
    model::Param out = param;
    make_valid(out.name);
    if (out.source) make_valid(out.source->what);
    // Overwrites the value copied from param, so the original text does not remain in the result.
    out.value = value_for_disk(param.name, param.value, param.secret);
    return out;
}

model::Run for_disk(const model::Run& run) {
    model::Run out = run;
    for (auto* text : {&out.id, &out.project_id, &out.setup_id, &out.discovery_url, &out.values.state,
                       &out.values.nonce, &out.values.code_verifier})
        make_valid(*text);
    // Map keys cannot be changed in place, so a new map is built. Names that become equal once
    // repaired share one entry, which holds the last value visited.
    std::map<std::string, std::string> discovered;
    for (const auto& [name, value] : run.discovered) discovered[detail::clean(name)] = detail::clean(value);
    out.discovered = std::move(discovered);
    config_for_disk(out.config);
    each_for_disk(out.steps, step_for_disk);
    artifacts_for_disk(out.artifacts);
    return out;
}

}  // namespace mask
