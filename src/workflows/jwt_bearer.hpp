#pragma once
// The JWT bearer grant (RFC 7523): a locally signed assertion exchanged for
// tokens.

#include "workflows/workflow.hpp"

namespace workflows::jwt_bearer {

extern const Description description;

class JwtBearer final : public Workflow {
public:
    constexpr JwtBearer() : Workflow(description) {}

    model::StepRequest request(model::StepKey key, const model::Run& run) const override;
    TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const override;
};

}  // namespace workflows::jwt_bearer
