#pragma once
// The client credentials grant (RFC 6749, section 4.4): a client asking for
// a token on its own behalf.

#include "workflows/workflow.hpp"

namespace workflows::client_credentials {

class ClientCredentials final : public Workflow {
public:
    model::WorkflowId id() const override;
    std::string_view label() const override;
    std::string_view note() const override;
    std::span<const StepSpec> steps() const override;
    std::span<const Setting> settings() const override;
    std::span<const model::ClientAuth> auth_methods() const override;
    std::span<const std::string_view> required() const override;
    // Also refuses client authentication none: this grant needs a confidential client.
    std::vector<std::string> problems(const model::RunConfig& config) const override;
    model::StepRequest request(model::StepKey key, const model::Run& run) const override;
    TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const override;
};

}  // namespace workflows::client_credentials
