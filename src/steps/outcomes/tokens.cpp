// The outcomes of the answers of the back channel and of the signing step: a
// token or refresh answer's ID token checked against the provider's key set
// and its tokens kept for the steps that follow, a userinfo answer's subject
// compared with the ID token's, and the assertion that the token step sends.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/access.hpp"
#include "json/codec.hpp"
#include "protocol/answer.hpp"
#include "protocol/id_token.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "workflows/catalogue.hpp"

namespace steps::outcomes {

namespace {

using Json = nlohmann::json;
namespace id_token = protocol::id_token;

// Every back-channel outcome begins alike: the request becomes the step's; an
// answer that never came settles the step as "not sent", else the exchange's
// hop is recorded and its response handed on.
std::optional<model::HttpResponse> sent_answer(model::Step& step, Done::Sent& done, std::int64_t now) {
    restart(step, std::move(done.request));
    if (!done.answer) {
        finish(step, false, "not sent", std::move(done.answer.error()), now);
        return std::nullopt;
    }
    step.hops.push_back(std::move(done.answer->hop));
    return std::move(done.answer->response);
}

// "access_token, id_token, refresh_token": those the answer holds as strings.
std::string token_names(const Json& answer) {
    std::string names;
    for (const char* name : {"access_token", "id_token", "refresh_token"}) {
        if (!json::string_member(answer, name)) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// The ID token's checks and claims. Claims come back even when the signature
// fails, since later steps need them; the failing check says why.
id_token::IdTokenChecks check_id_token(const model::Run& run, const std::string& token,
                                       const std::optional<KeySet>& keys, const workflows::TokenExpectations& expected,
                                       const std::string& access_token, std::int64_t now) {
    std::optional<std::string> unavailable;
    Json key_set;
    if (!keys)
        unavailable = "no jwks_uri is configured, so the signature cannot be checked";
    else if (!keys->document)
        unavailable = keys->document.error();
    else
        key_set = keys->document.value();
    if (unavailable) key_set = Json{{"keys", Json::array()}};

    const id_token::IdTokenExpectations expect{run.config.endpoints.issuer, run.config.client.client_id, expected.nonce,
                                               access_token, now / 1000};
    auto result = id_token::check_id_token(token, key_set, expect);
    if (unavailable) {
        auto signature = std::find_if(result.checks.begin(), result.checks.end(),
                                      [](const model::Check& c) { return c.name == id_token::name::signature; });
        if (signature != result.checks.end()) signature->detail = *unavailable;
    }
    return result;
}

}  // namespace

void apply_tokens(model::Run& run, model::Step& step, Done::Sent done, std::int64_t now) {
    const auto expected = workflows::workflow(run.workflow).token_expectations(step.key, run);
    const bool cut = done.answer && done.answer->cut;
    auto answered = sent_answer(step, done, now);
    if (!answered) return;
    auto& response = *answered;
    // Every request sent is on record: the key-set request too, whatever
    // became of the token answer.
    if (done.keys && done.keys->hop) step.hops.push_back(std::move(*done.keys->hop));

    auto parsed = json::parse(response.body);
    Json answer = parsed ? std::move(parsed.value()) : Json();
    const std::string* access_token = json::string_member(answer, "access_token");
    if (response.status != 200 || !access_token) {
        std::string error = response.status != 200 ? protocol::answer::error_of(response)
                            : cut ? "200, but the answer was cut at " + std::to_string(backchannel::body_limit) +
                                        " bytes and what was kept has no access_token"
                                  : "200, but the answer has no access_token";
        finish(step, false, std::to_string(response.status) + " from the token endpoint", std::move(error), now);
        step.response = std::move(response);
        return;
    }

    std::string summary = "200 in " + std::to_string(response.ms) + " ms: " + token_names(answer);
    std::optional<Json> claims;
    if (const std::string* token = json::string_member(answer, "id_token")) {
        auto checked = check_id_token(run, *token, done.keys, expected, *access_token, now);
        step.checks = std::move(checked.checks);
        claims = std::move(checked.claims);
    }
    if (!expected.refresh_allowed && json::string_member(answer, "refresh_token"))
        step.checks.push_back(model::Check::warn("no refresh token for client credentials",
                                                 "the answer has one; RFC 6749 §4.4.3 says it should not"));

    const auto failed =
        static_cast<std::uint64_t>(std::count_if(step.checks.begin(), step.checks.end(), [](const model::Check& c) {
            return c.status == model::CheckStatus::Fail;
        }));
    if (failed == 0) {
        finish(step, true, std::move(summary), std::nullopt, now);
    } else {
        finish(step, false,
               summary + "; " + std::to_string(failed) + " ID token check" + std::string(plural(failed)) + " failed",
               std::nullopt, now);
    }
    step.response = std::move(response);

    // A refresh answer need not repeat the refresh token: keep the one held.
    if (!json::string_member(answer, "refresh_token") && run.artifacts.tokens) {
        if (const std::string* held = json::string_member(*run.artifacts.tokens, "refresh_token"))
            answer["refresh_token"] = *held;
    }
    run.artifacts.tokens = std::move(answer);
    if (claims) run.artifacts.id_token_claims = std::move(claims);
}

// The userinfo answer: its subject compared with the ID token's.
void apply_userinfo(model::Run& run, model::Step& step, Done::Sent done, std::int64_t now) {
    auto answered = sent_answer(step, done, now);
    if (!answered) return;
    auto& response = *answered;

    const std::string in_ms = "200 in " + std::to_string(response.ms) + " ms: ";
    auto body = json::parse(response.body);
    if (response.status == 200 && body && body->is_object()) {
        step.checks = protocol::id_token::userinfo_checks(*body, run.artifacts.id_token_claims);
        bool failed = std::any_of(step.checks.begin(), step.checks.end(),
                                  [](const model::Check& c) { return c.status == model::CheckStatus::Fail; });
        const auto claims = static_cast<std::uint64_t>(body->size());
        finish(step, !failed, in_ms + std::to_string(claims) + " claim" + std::string(plural(claims)), std::nullopt,
               now);
        run.artifacts.userinfo = std::move(body.value());
    } else if (response.status == 200) {
        // A JWT, or JSON that is no object: nothing to compare.
        finish(step, true, in_ms + "not JSON (a signed or encrypted userinfo response)", std::nullopt, now);
    } else {
        finish(step, false, std::to_string(response.status) + " from the userinfo endpoint",
               protocol::answer::error_of(response), now);
    }
    step.response = std::move(response);
}

// The local signing step: the assertion that the token step sends.
void apply_signed(model::Run& run, model::Step& step, Done::Signed done, std::int64_t now) {
    // An earlier assertion does not outlive a new attempt, whatever its outcome.
    run.artifacts.assertion.reset();
    restart(step, std::nullopt);
    if (!done.outcome) {
        finish(step, false, "not signed", std::move(done.outcome.error()), now);
        return;
    }
    std::string alg;
    if (auto decoded = protocol::id_token::decode_jwt(done.outcome.value()))
        if (const std::string* named = json::string_member(decoded->header, "alg")) alg = *named;
    finish(step, true, "signed with " + alg, std::nullopt, now);
    run.artifacts.assertion = std::move(done.outcome.value());
}

}  // namespace steps::outcomes
