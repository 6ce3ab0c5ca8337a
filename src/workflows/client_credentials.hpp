#pragma once
// The client credentials grant (RFC 6749, section 4.4): a client asking for
// a token on its own behalf.

#include "workflows/workflow.hpp"

namespace workflows::client_credentials {

extern const Description description;

class ClientCredentials final : public Workflow {
public:
    constexpr ClientCredentials() : Workflow(description) {}

    // Also refuses client authentication none: this grant needs a confidential client.
    std::vector<std::string> problems(const model::RunConfig& config) const override;
    model::StepRequest request(model::StepKey key, const model::Run& run) const override;
    TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const override;
};

}  // namespace workflows::client_credentials
