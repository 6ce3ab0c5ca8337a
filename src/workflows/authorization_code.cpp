/*
 * Defines the steps of the authorization code sign-in and builds the request for each from the
 * state of a run. The builders here share one pattern: they report waiting when an earlier step
 * has not yet delivered its result, blocked when the configuration lacks something, and otherwise
 * assemble a ready request. Nothing is sent or stored here; the run is only read, and results of
 * earlier steps come from its artifacts.
 */
#include "workflows/authorization_code.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "protocol/requests.hpp"
#include "text/trim.hpp"

namespace workflows::authorization_code {

namespace {

using model::ClientAuth;
using model::Param;
using model::StepKey;
using model::StepRequest;
namespace requests = protocol::requests;

// The keys here and the cases of AuthorizationCode::request() belong together: a new step that
// sends a request needs both. Configure has no case there and falls to the default.
constexpr StepSpec steps_[] = {
    {StepKey::Configure, "Configure", false, StepKind::Discovery},
    {StepKey::Authorize, "Request authorization", false, StepKind::SignIn},
    {StepKey::Token, "Exchange code for tokens", false, StepKind::Tokens},
    {StepKey::Userinfo, "Request userinfo", false, StepKind::Userinfo},
    {StepKey::Refresh, "Refresh tokens", true, StepKind::Tokens},
    {StepKey::Logout, "Log out", true, StepKind::Logout},
};
constexpr Setting settings_[] = {Setting::ClientId,   Setting::Scope,         Setting::ClientAuth,
                                 Setting::ExtraToken, Setting::RedirectUri,   Setting::PostLogoutRedirectUri,
                                 Setting::Pkce,       Setting::ExtraAuthorize};
constexpr ClientAuth auth_methods_[] = {ClientAuth::None, ClientAuth::ClientSecretBasic, ClientAuth::ClientSecretPost,
                                        ClientAuth::PrivateKeyJwt};
// The userinfo and end-session endpoints are not listed; their steps check for them on their own,
// so a sign-in can run without either.
constexpr std::string_view required_[] = {"authorization_endpoint", "token_endpoint", "client_id", "redirect_uri"};

// A member of the latest token answer, present only as a non-empty string.
std::optional<std::string> token_member(const model::Run& run, const char* name) {
    const auto& tokens = run.artifacts.tokens;
    // The answer may be absent or may be JSON of another kind than an object, and both count as
    // having no members.
    if (!tokens || !tokens->is_object()) return std::nullopt;
    auto member = tokens->find(name);
    if (member == tokens->end() || !member->is_string()) return std::nullopt;
    // get_ref throws when the type does not match, so the string test above has to come first.
    const auto& value = member->get_ref<const std::string&>();
    // An empty token counts as missing, so no caller builds a request around an empty value such
    // as a bare "Bearer ".
    if (value.empty()) return std::nullopt;
    return value;
}

// The first "nonce" of the authorization request as the browser was sent
// with it; absent when no nonce went out.
std::optional<std::string> sent_nonce(const model::Run& run) {
    // Looks at the recorded request of the step instead of the run's current values, which may
    // differ from what was sent.
    auto step = std::find_if(run.steps.begin(), run.steps.end(),
                             [](const model::Step& s) { return s.key == StepKey::Authorize; });
    if (step == run.steps.end() || !step->request) return std::nullopt;
    const auto& params = step->request->params;
    auto nonce = std::find_if(params.begin(), params.end(), [](const Param& p) { return p.name == "nonce"; });
    if (nonce == params.end()) return std::nullopt;
    return nonce->value;
}

StepRequest token(const model::Run& run) {
    const auto& config = run.config;
    const auto authorize = step_number(run, StepKey::Authorize);
    // Tested before the endpoint, so a run that lacks both reports waiting for the code first.
    if (!run.artifacts.code) return StepRequest::waiting("the code", authorize);
    if (auto blocked = requests::check_entries(config, {{"token_endpoint", config.endpoints.token_endpoint}}))
        return *blocked;

    auto request = requests::post(config.endpoints.token_endpoint);
    request.params.push_back(Param::make("grant_type", "authorization_code"));
    request.params.push_back(Param::from_step("code", *run.artifacts.code, "code", authorize));
    // The provider compares this with the redirect_uri of the authorization request and refuses
    // the code when they differ.
    request.params.push_back(Param::make("redirect_uri", config.client.redirect_uri));
    // Takes the whole request, not just its parameters: client_secret_basic travels in a header,
    // while client_secret_post belongs in the body.
    requests::add_client_auth(request, config.client);
    if (run.options.pkce)
        request.params.push_back(
            Param::from_step("code_verifier", run.values.code_verifier, "code_verifier", authorize));
    // Called last, when the list already holds the parameters of this step and of the client
    // authentication.
    requests::with_extra(request.params, config.client.extra_token);
    return StepRequest::ready(std::move(request));
}

StepRequest userinfo(const model::Run& run) {
    const auto& config = run.config;
    const auto token_step = step_number(run, StepKey::Token);
    auto access_token = token_member(run, "access_token");
    if (!access_token) return StepRequest::waiting("the access token", token_step);
    // Checked here because the endpoint is not among the workflow's required entries.
    if (auto blocked = requests::check_entries(config, {{"userinfo_endpoint", config.endpoints.userinfo_endpoint}}))
        return *blocked;

    auto request = requests::get(config.endpoints.userinfo_endpoint);
    // The access token goes into a header, not the query, so it does not become part of the URL.
    request.headers.push_back(
        requests::secret_from_step("Authorization", "Bearer " + *access_token, "access_token", token_step));
    return StepRequest::ready(std::move(request));
}

StepRequest refresh(const model::Run& run) {
    const auto& config = run.config;
    const auto token_step = step_number(run, StepKey::Token);
    // No token answer yet means the token step can still bring one, so this is waiting. An answer
    // without a usable refresh token is blocked below, with the likely causes:
    // {"access_token":"x"} ends there.
    if (!run.artifacts.tokens) return StepRequest::waiting("a refresh token", token_step);
    auto refresh_token = token_member(run, "refresh_token");
    if (!refresh_token)
        return StepRequest::blocked(
            "the provider gave no refresh token: its client may not be allowed one, or the offline_access scope is "
            "needed");
    if (auto blocked = requests::check_entries(config, {{"token_endpoint", config.endpoints.token_endpoint}}))
        return *blocked;

    auto request = requests::post(config.endpoints.token_endpoint);
    request.params.push_back(Param::make("grant_type", "refresh_token"));
    // The token is a copy made by token_member(), so moving it leaves the run's own artifacts
    // intact.
    request.params.push_back(
        requests::secret_from_step("refresh_token", std::move(*refresh_token), "refresh_token", token_step));
    requests::add_client_auth(request, config.client);
    // The same extra parameters as in the code exchange are used, since both requests go to the
    // token endpoint.
    requests::with_extra(request.params, config.client.extra_token);
    return StepRequest::ready(std::move(request));
}

StepRequest logout(const model::Run& run) {
    const auto& config = run.config;
    const auto token_step = step_number(run, StepKey::Token);
    auto id_token = token_member(run, "id_token");
    // Unlike refresh(), this does not tell a missing answer from an answer without an ID token:
    // both report waiting.
    if (!id_token) return StepRequest::waiting("the ID token", token_step);
    if (auto blocked =
            requests::check_entries(config, {{"end_session_endpoint", config.endpoints.end_session_endpoint}}))
        return *blocked;

    auto request = requests::get(config.endpoints.end_session_endpoint);
    auto& params = request.params;
    params.push_back(requests::secret_from_step("id_token_hint", std::move(*id_token), "id_token", token_step));
    params.push_back(Param::make("client_id", config.client.client_id));
    // A state only makes sense when the provider is to send the browser back.
    if (!text::is_blank(config.client.post_logout_redirect_uri)) {
        params.push_back(Param::make("post_logout_redirect_uri", config.client.post_logout_redirect_uri));
        params.push_back(Param::make("state", run.values.state));
    }
    // Drops parameters left empty by the configuration or the run, such as a client_id that was
    // never filled in. The ID token hint cannot be among them, as token_member() refuses empty
    // strings.
    std::erase_if(params, [](const Param& p) { return p.value.empty(); });
    return StepRequest::ready(std::move(request));
}

}  // namespace

// constinit makes the compiler refuse any initialiser that would have to run at start-up, so other
// static objects can read this description during their own initialisation.
constinit const Description description{
    model::WorkflowId::AuthorizationCode, "Authorization code", "code", steps_, settings_, auth_methods_, required_};

// Builds the request afresh from the run on each call, so a step that was waiting becomes ready
// once the artifact it needs is there.
StepRequest AuthorizationCode::request(StepKey key, const model::Run& run) const {
    switch (key) {
        case StepKey::Authorize: return requests::authorize_request(run);
        case StepKey::Token: return token(run);
        case StepKey::Userinfo: return userinfo(run);
        case StepKey::Refresh: return refresh(run);
        case StepKey::Logout: return logout(run);
        // Reached by Configure and by any key that is not a step of this workflow.
        default: return sends_no_request(key);
    }
}

TokenExpectations AuthorizationCode::token_expectations(StepKey key, const model::Run& run) const {
    // Only the answer to the code exchange carries the ID token of this
    // sign-in, and it carries the nonce that sign-in sent: the run's own may
    // have been drawn anew since.
    TokenExpectations expected;
    // Stays absent when the sign-in sent no nonce. For other steps, such as a refresh, the field
    // is left at its default.
    if (key == StepKey::Token) expected.nonce = sent_nonce(run);
    expected.refresh_allowed = true;
    return expected;
}

}  // namespace workflows::authorization_code
