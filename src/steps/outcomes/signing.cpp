// The outcome of the local signing step: the assertion that the token step sends.

#include "protocol/id_token.hpp"
#include "steps/outcomes/outcomes.hpp"

namespace steps::outcomes {

void apply_signed(model::Run& run, model::Step& step, Done::Signed done, std::int64_t now) {
    // An earlier assertion does not outlive a new attempt, whatever its outcome.
    run.artifacts.assertion.reset();
    restart(step, std::nullopt);
    if (!done.outcome) {
        finish(step, false, "not signed", std::move(done.outcome.error()), now);
        return;
    }
    std::string alg;
    if (auto decoded = protocol::id_token::decode_jwt(done.outcome.value()); decoded && decoded->header.is_object()) {
        auto member = decoded->header.find("alg");
        if (member != decoded->header.end() && member->is_string()) alg = member->get<std::string>();
    }
    finish(step, true, "signed with " + alg, std::nullopt, now);
    run.artifacts.assertion = std::move(done.outcome.value());
}

}  // namespace steps::outcomes
