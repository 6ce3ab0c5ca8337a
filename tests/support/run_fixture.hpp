/*
 * Builds a run from fixed values without any network access: filled_config() supplies the
 * endpoints and client, and run_of() adds the state, nonce, verifier and the steps of the chosen
 * workflow.
 */
#pragma once
// A live run with every entry filled, for the workflow and request tests.

#include "model/run.hpp"
#include "workflows/catalogue.hpp"

namespace test_runs {

// The verifier of RFC 7636, appendix B.
inline constexpr const char* rfc7636_verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The unpadded base64url SHA-256 of the verifier above, so the two must change together.
inline constexpr const char* rfc7636_challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The .test domain is reserved for testing, so these endpoints name no public host.
inline model::RunConfig filled_config() {
    model::RunConfig config;
    config.endpoints.issuer = "https://idp.test";
    config.endpoints.authorization_endpoint = "https://idp.test/authorize";
    config.endpoints.token_endpoint = "https://idp.test/token";
    config.endpoints.userinfo_endpoint = "https://idp.test/userinfo";
    config.endpoints.jwks_uri = "https://idp.test/jwks";
    config.endpoints.end_session_endpoint = "https://idp.test/logout";
    config.client.client_id = "app";
    config.client.redirect_uri = "http://127.0.0.1:8400/callback";
    config.client.post_logout_redirect_uri = "http://127.0.0.1:8400/bye";
    config.client.scope = "openid profile";
    config.client.client_auth = model::ClientAuth::None;
    return config;
}

inline model::Run run_of(model::WorkflowId workflow) {
    model::Run run;
    run.id = "run1";
    run.workflow = workflow;
    run.config = filled_config();
    // Positional: state, nonce, then verifier.
    run.values = {"the-state", "the-nonce", rfc7636_verifier};
    run.options.pkce = true;
    run.steps = workflows::new_steps(workflow);
    run.live = true;
    return run;
}

}  // namespace test_runs
