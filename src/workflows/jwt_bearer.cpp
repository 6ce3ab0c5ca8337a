/*
 * Exchanges an assertion made by an earlier step for tokens. The signed assertion is read from the
 * run's artifacts, and until it is there the token step answers that it is waiting. Of the three
 * steps only the token step yields a request; the others get the shared refusal.
 */
#include "workflows/jwt_bearer.hpp"

#include "protocol/requests.hpp"
#include "text/trim.hpp"

namespace workflows::jwt_bearer {

namespace {

using model::ClientAuth;
using model::Param;
using model::StepKey;
using model::StepRequest;
namespace requests = protocol::requests;

constexpr StepSpec steps_[] = {
    {StepKey::Configure, "Configure", false, StepKind::Discovery},
    {StepKey::Assertion, "Sign assertion", false, StepKind::Signing},
    {StepKey::Token, "Exchange assertion for tokens", false, StepKind::Tokens},
};
constexpr Setting settings_[] = {Setting::ClientId, Setting::Scope, Setting::ClientAuth, Setting::ExtraToken,
                                 Setting::Assertion};
constexpr ClientAuth auth_methods_[] = {ClientAuth::None, ClientAuth::ClientSecretBasic, ClientAuth::ClientSecretPost,
                                        ClientAuth::PrivateKeyJwt};
// Unlike in client credentials, client_id is not listed, so a configuration without one passes
// `problems`.
constexpr std::string_view required_[] = {"token_endpoint"};

StepRequest token(const model::Run& run) {
    const auto& config = run.config;
    // Looked up in the run's own steps: 2 for a run with the steps above. Both the waiting answer
    // and the assertion parameter carry it, to point at the step that the value comes from.
    const auto assertion_step = step_number(run, StepKey::Assertion);
    // This comes before the endpoint check, so a run lacking both the assertion and the endpoint
    // is told to wait. It also guards the dereference of the assertion further down.
    if (!run.artifacts.assertion) return StepRequest::waiting("the assertion", assertion_step);
    if (auto blocked = requests::check_entries(config, {{"token_endpoint", config.endpoints.token_endpoint}}))
        return *blocked;

    auto request = requests::post(config.endpoints.token_endpoint);
    request.params.push_back(Param::make("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"));
    request.params.push_back(
        requests::secret_from_step("assertion", *run.artifacts.assertion, "assertion", assertion_step));
    if (!text::is_blank(config.client.scope)) request.params.push_back(Param::make("scope", config.client.scope));
    // The assertion itself may authenticate the client (RFC 7523, section 3.1).
    if (config.client.client_auth != ClientAuth::None) requests::add_client_auth(request, config.client);
    requests::with_extra(request.params, config.client.extra_token);
    return StepRequest::ready(std::move(request));
}

}  // namespace

constinit const Description description{
    model::WorkflowId::JwtBearer, "S2S (JWT bearer)", "S2S", steps_, settings_, auth_methods_, required_};

StepRequest JwtBearer::request(StepKey key, const model::Run& run) const {
    if (key == StepKey::Token) return token(run);
    return sends_no_request(key);
}

// The same for each step: no authorization request has sent a nonce that could come back, but a
// refresh token is acceptable.
TokenExpectations JwtBearer::token_expectations(StepKey, const model::Run&) const {
    return TokenExpectations{std::nullopt, true};
}

}  // namespace workflows::jwt_bearer
