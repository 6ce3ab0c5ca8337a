#pragma once
// The authorization code flow (RFC 6749, section 4.1), with PKCE unless
// switched off: sign-in through the browser, then token, userinfo and refresh
// requests, and logout through the browser again.

#include "workflows/workflow.hpp"

namespace workflows::authorization_code {

extern const Description description;

class AuthorizationCode final : public Workflow {
public:
    constexpr AuthorizationCode() : Workflow(description) {}

    model::StepRequest request(model::StepKey key, const model::Run& run) const override;
    TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const override;
};

}  // namespace workflows::authorization_code
