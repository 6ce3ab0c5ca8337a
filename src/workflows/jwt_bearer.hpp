#pragma once
// The JWT bearer grant (RFC 7523): a locally signed assertion exchanged for
// tokens.

#include "workflows/workflow.hpp"

namespace workflows::jwt_bearer {

class JwtBearer final : public Workflow {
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

}  // namespace workflows::jwt_bearer
