/*
 * Builds the token request of a grant that depends on no earlier step's result: filled
 * configuration is enough to send it. Constant tables describe the workflow to the base class,
 * while the overrides add what the tables cannot express. A run whose entries do not pass the
 * check gets a blocked answer in place of a request.
 */
#include "workflows/client_credentials.hpp"

#include "protocol/requests.hpp"
#include "text/trim.hpp"

namespace workflows::client_credentials {

namespace {

using model::ClientAuth;
using model::Param;
using model::StepKey;
using model::StepRequest;
namespace requests = protocol::requests;

constexpr StepSpec steps_[] = {
    {StepKey::Configure, "Configure", false, StepKind::Discovery},
    {StepKey::Token, "Request token", false, StepKind::Tokens},
};
constexpr Setting settings_[] = {Setting::ClientId, Setting::Scope, Setting::ClientAuth, Setting::ExtraToken};
constexpr ClientAuth auth_methods_[] = {ClientAuth::ClientSecretPost, ClientAuth::ClientSecretBasic,
                                        ClientAuth::PrivateKeyJwt};
constexpr std::string_view required_[] = {"token_endpoint", "client_id"};

// The entries are checked before anything is built, so the request is only assembled around an
// endpoint that has passed.
StepRequest token(const model::Run& run) {
    const auto& config = run.config;
    if (auto blocked = requests::check_entries(config, {{"token_endpoint", config.endpoints.token_endpoint}}))
        return *blocked;

    auto request = requests::post(config.endpoints.token_endpoint);
    request.params.push_back(Param::make("grant_type", "client_credentials"));
    // A blank scope is left out instead of being sent empty, which leaves the scope to the
    // provider.
    if (!text::is_blank(config.client.scope)) request.params.push_back(Param::make("scope", config.client.scope));
    requests::add_client_auth(request, config.client);
    requests::with_extra(request.params, config.client.extra_token);
    return StepRequest::ready(std::move(request));
}

}  // namespace

constinit const Description description{model::WorkflowId::ClientCredentials,
                                        "M2M (client credentials)",
                                        "M2M",
                                        steps_,
                                        settings_,
                                        auth_methods_,
                                        required_};

// The base check runs first and its findings are kept, so one call reports everything: an empty
// client_id together with authentication None gives two messages, the client_id one first.
std::vector<std::string> ClientCredentials::problems(const model::RunConfig& config) const {
    auto found = Workflow::problems(config);
    // Any other method passes, listed or not: the list only steers the front-end.
    if (config.client.client_auth == ClientAuth::None)
        found.push_back("client authentication \"none\" is not one this workflow allows");
    return found;
}

StepRequest ClientCredentials::request(StepKey key, const model::Run& run) const {
    if (key == StepKey::Token) return token(run);
    return sends_no_request(key);
}

// The step does not matter here. No user signs in, so there is no nonce to match, and a refresh
// token is not acceptable: the client can ask again with its own credentials.
TokenExpectations ClientCredentials::token_expectations(StepKey, const model::Run&) const {
    return TokenExpectations{std::nullopt, false};
}

}  // namespace workflows::client_credentials
