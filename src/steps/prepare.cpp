/*
 * Builds the Plan for one step without sending or changing anything. The workflow's step list
 * settles the kind; discovery is refused and signing needs no request, so both leave before one is
 * built. For the rest, the user's edit or the workflow's own request goes into a Send or Browse
 * plan. The finished plan can then tell which secrets must be read for it.
 */
#include "steps/prepare.hpp"

#include <algorithm>
#include <string>

#include "error/try.hpp"
#include "protocol/requests.hpp"
#include "text/trim.hpp"
#include "workflows/catalogue.hpp"

namespace steps {

namespace {

using error::AppError;
using error::ErrorCode;
using error::fail;

// A param with no fill never matches: a value typed in by hand asks for no secret.
bool fills(const std::vector<model::Param>& params, std::initializer_list<model::Fill> wanted) {
    return std::any_of(params.begin(), params.end(), [&](const model::Param& p) {
        return p.fill && std::find(wanted.begin(), wanted.end(), *p.fill) != wanted.end();
    });
}

// Only a Send plan can answer true; for a Browse or Sign plan the pointer is null and the result
// is false.
bool request_fills(const Plan& plan, std::initializer_list<model::Fill> wanted) {
    const auto* send = std::get_if<Plan::Send>(&plan.value);
    return send && (fills(send->request.headers, wanted) || fills(send->request.params, wanted));
}

// The request to send: the user's edit, or what the workflow builds now.
error::AppResult<model::HttpRequest> request_of(const model::Run& run, model::StepKey key,
                                                const std::optional<model::HttpRequest>& edited) {
    // An edit wins even when the workflow's own request would still be waiting or blocked, as the
    // workflow is not asked at all.
    if (edited) return *edited;
    auto answer = workflows::workflow(run.workflow).request(key, run);
    if (auto* ready = std::get_if<model::StepRequest::Ready>(&answer.state)) return std::move(ready->request);
    if (auto* waiting = std::get_if<model::StepRequest::Waiting>(&answer.state))
        return fail(AppError::invalid("waits for " + waiting->what + " from step " + std::to_string(waiting->step)));
    // Blocked is what remains after the two tests above; std::get would throw on a further
    // alternative, so a new state needs its own branch before this line.
    return fail(AppError::invalid(std::get<model::StepRequest::Blocked>(answer.state).reason));
}

error::AppResult<Plan> browse(model::HttpRequest request, std::string redirect_uri, StepKind kind) {
    // The address is built while the request is still whole; the return below moves it into the
    // plan.
    auto url = protocol::requests::url_with_params(request);
    if (!url) return fail(AppError::invalid(std::move(url.error())));
    return Plan{Plan::Browse{std::move(request), std::move(*url), std::move(redirect_uri), kind}};
}

}  // namespace

AppError no_step(model::StepKey key) {
    return AppError::not_found("this run has no step \"" + std::string(model::name_of(key)) + "\"");
}

// The view points into `params`, so it must not outlive them or be used after they are moved. With
// redirect_uri listed twice, first blank and then filled, the result is still nullopt.
std::optional<std::string_view> param(const std::vector<model::Param>& params, std::string_view name) {
    auto found = std::find_if(params.begin(), params.end(), [&](const model::Param& p) { return p.name == name; });
    if (found == params.end() || text::is_blank(found->value)) return std::nullopt;
    return std::string_view(found->value);
}

bool Plan::needs_client_secret() const {
    return request_fills(*this, {model::Fill::ClientSecret, model::Fill::BasicAuth});
}

bool Plan::needs_private_key() const {
    // A Sign plan is tested apart because it carries no request whose fills could show the need.
    return std::holds_alternative<Plan::Sign>(value) || request_fills(*this, {model::Fill::ClientAssertion});
}

error::AppResult<Plan> prepare(const model::Run& run, model::StepKey key,
                               const std::optional<model::HttpRequest>& edited) {
    // An unknown key fails here, before the iterator is dereferenced.
    auto listed = workflows::workflow(run.workflow).steps();
    auto entry = std::find_if(listed.begin(), listed.end(), [&](const auto& s) { return s.key == key; });
    if (entry == listed.end()) return fail(no_step(key));

    switch (entry->kind) {
        case StepKind::Discovery:
            return fail(AppError::invalid("Configure fetches the well-known document with discover_run"));
        case StepKind::Signing: return Plan{Plan::Sign{}};
        default: break;
    }

    auto request = TRY(request_of(run, key, edited));

    switch (entry->kind) {
        case StepKind::SignIn: {
            auto redirect_uri = param(request.params, "redirect_uri");
            // Copied into a string before the request is moved on the next line, since the view
            // refers to the request's own params. A missing or blank param falls back to the
            // configured address.
            std::string target(redirect_uri ? *redirect_uri : std::string_view(run.config.client.redirect_uri));
            return browse(std::move(request), std::move(target), entry->kind);
        }
        case StepKind::Logout: {
            auto redirect_uri = param(request.params, "post_logout_redirect_uri");
            // No fallback to the configuration here: a logout without the param gets an empty
            // address.
            return browse(std::move(request), std::string(redirect_uri.value_or("")), entry->kind);
        }
        case StepKind::Tokens: {
            const auto& jwks_uri = run.config.endpoints.jwks_uri;
            std::optional<std::string> keys;
            // A blank address leaves keys empty, and then performing never asks for the key set.
            // The blank test does not trim what is stored.
            if (!text::is_blank(jwks_uri)) keys = jwks_uri;
            return Plan{Plan::Send{std::move(request), std::move(keys), entry->kind}};
        }
        default: return Plan{Plan::Send{std::move(request), std::nullopt, entry->kind}};
    }
}

}  // namespace steps
