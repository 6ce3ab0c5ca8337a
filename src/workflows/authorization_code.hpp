#pragma once
// The authorization code flow (RFC 6749, section 4.1), with PKCE unless
// switched off: sign-in through the browser, then token, userinfo and refresh
// requests, and logout through the browser again.

#include "workflows/workflow.hpp"

namespace workflows::authorization_code {

class AuthorizationCode final : public Workflow {
public:
    model::WorkflowId id() const override;
    std::string_view label() const override;
    std::string_view note() const override;
    std::span<const StepSpec> steps() const override;
    std::span<const Setting> settings() const override;
    std::span<const model::ClientAuth> auth_methods() const override;
    std::span<const std::string_view> required() const override;
    model::StepRequest request(model::StepKey key, const model::Run& run) const override;
    TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const override;
};

}  // namespace workflows::authorization_code
