// The readers of what a provider sends back to the back channel and the
// browser: the redirect to the client, the discovery document, token,
// refresh and userinfo answers with their key set, and error answers. Any
// address, answer body and key set (separated by 0x1E) is written into a
// code-flow run as its steps' outcome, with readable checks and texts, and
// the run's file reads back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/answer.hpp"
#include "protocol/discovery.hpp"
#include "protocol/redirect.hpp"
#include "steps/apply.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "support.hpp"
#include "workflows/catalogue.hpp"

namespace {

using fuzz::require;

// Fixed instead of read from the clock, so an input that aborts does so again when it is replayed.
constexpr std::int64_t now_ms = 1'798'341'400'000;
constexpr std::string_view issuer = "http://127.0.0.1:8471";
constexpr std::string_view redirect_uri = "http://127.0.0.1:8765/cb";

// A code-flow run of the test provider after its authorization request.
model::Run signed_in() {
    model::Run run;
    run.id = "run1";
    run.workflow = model::WorkflowId::AuthorizationCode;
    auto& endpoints = run.config.endpoints;
    endpoints.issuer = std::string(issuer);
    endpoints.authorization_endpoint = endpoints.issuer + "/auth";
    endpoints.token_endpoint = endpoints.issuer + "/token";
    endpoints.userinfo_endpoint = endpoints.issuer + "/me";
    endpoints.jwks_uri = endpoints.issuer + "/jwks";
    run.config.client.client_id = "quorvelle-public";
    run.config.client.redirect_uri = std::string(redirect_uri);
    run.config.client.scope = "openid profile";
    // The first two values must stay equal to the state and nonce in the request below, and "s1"
    // is also the state that redirect() expects. Changing one alone would turn a matching answer
    // into a mismatch.
    run.values = {"s1", "n1", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
    run.steps = workflows::new_steps(run.workflow);
    // Relies on new_steps giving this workflow at least two steps, with the authorization request
    // belonging to the one at index 1.
    run.steps[1].request = model::HttpRequest{"GET", endpoints.authorization_endpoint, {}, {}};
    run.steps[1].request->params = {model::Param::make("state", "s1"), model::Param::make("nonce", "n1")};
    run.artifacts.code = "the-code";
    run.live = true;
    return run;
}

// Builds the response and its hop together so that their status and the figure 12 agree. The hop
// names the token address whatever `kind` is, for discovery too.
steps::backchannel::Sent answer(std::uint16_t status, std::string_view body, const char* kind) {
    steps::backchannel::Sent sent;
    sent.response = {status, 12, "application/json; charset=utf-8", std::string(body)};
    sent.hop.lane = model::Channel::Back;
    sent.hop.kind = kind;
    sent.hop.method = "POST";
    sent.hop.url = std::string(issuer) + "/token";
    sent.hop.status = status;
    sent.hop.ms = 12;
    return sent;
}

// Checks each step that has the key, and passes without a check when none has it.
void require_step(const model::Run& run, model::StepKey key) {
    for (const auto& step : run.steps) {
        if (step.key != key) continue;
        require(text::utf8::is_valid(step.summary) && (!step.error || text::utf8::is_valid(*step.error)));
        for (const auto& check : step.checks) require(text::utf8::is_valid(check.name + check.detail));
    }
}

void redirect(std::string_view url) {
    // The results are dropped because only the absence of a crash matters here. The second round
    // compares the address with itself, so arbitrary text also takes the place of the registered
    // address.
    for (auto uri : {redirect_uri, url}) (void)protocol::redirect::is_request_to(url, uri);
    auto read = protocol::redirect::parse_redirect(url);
    if (!read) {
        fuzz::require_message(read.error());
        return;
    }
    // State and issuer are those of signed_in, so the checks compare against what that run would
    // expect.
    for (const auto& check : protocol::redirect::redirect_checks(*read, "s1", issuer))
        require(text::utf8::is_valid(check.name + check.detail));
}

void discovery(model::Run& run, std::string_view address, std::string_view body) {
    auto well_known = protocol::discovery::well_known_url(address);
    if (!well_known) fuzz::require_message(well_known.error());
    // A refused address falls back to the issuer, so the answer body is still tested when the
    // first text is no usable address.
    const auto request = protocol::discovery::request_for(well_known ? *well_known : std::string(issuer));
    for (std::uint16_t status : {200, 404}) {
        auto sent = answer(status, body, "discovery");
        auto read = protocol::discovery::read_answer(sent.response);
        if (read)
            (void)protocol::discovery::endpoints_from(*read);
        else
            fuzz::require_message(read.error());
        // Each status starts from its own copy, so the 404 round sees nothing of the 200 round,
        // and answers() later receives the run as signed_in made it.
        auto copy = run;
        // Must succeed even when read_answer refused the same body: a bad answer is an outcome to
        // record on the step, not a failure to apply it.
        require(steps::outcomes::apply_discovery(copy, address, request, sent, now_ms).ok());
        require_step(copy, model::StepKey::Configure);
        fuzz::require_run_file(copy);
    }
}

// Works on the run itself, unlike discovery(), so outcomes pile up: token, refresh and userinfo
// with status 200, then the same three with 400 over what the first round left.
void answers(model::Run& run, std::string_view body, std::string_view key_text) {
    auto key_document = json::parse(key_text);
    for (std::uint16_t status : {200, 400}) {
        fuzz::require_message(protocol::answer::error_of(answer(status, body, "token").response));
        using Document = error::Result<nlohmann::json, std::string>;
        // Key text that is not JSON is passed on as a failed document instead of ending the test,
        // so the steps also run without a usable key set.
        steps::KeySet keys{key_document ? Document(*key_document) : Document(error::fail(std::string("not JSON"))),
                           std::nullopt};
        for (auto key : {model::StepKey::Token, model::StepKey::Refresh, model::StepKey::Userinfo}) {
            // Built anew in each round because apply takes it by move. Token and Refresh share the
            // kind Tokens; only Userinfo has its own.
            steps::Done done{steps::Done::Sent{
                model::HttpRequest{"POST", std::string(issuer) + "/token", {}, {}}, answer(status, body, "token"), keys,
                key == model::StepKey::Userinfo ? steps::StepKind::Userinfo : steps::StepKind::Tokens}};
            require(steps::apply(run, key, std::move(done), false, now_ms).ok());
            require_step(run, key);
        }
    }
    // Checked once after all six outcomes, so the file holds what they left together.
    fuzz::require_run_file(run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each text arrives as UTF-8: addresses inside JSON (a command's
    // arguments, a DevTools event), answers through the sender, which cleans
    // them.
    std::vector<std::string> input;
    // Splitting comes before cleaning, and parts() pads to three texts, so the indexes 0 to 2
    // below exist even for an empty input. The vector owns the cleaned strings that the functions
    // below only view.
    for (auto part : fuzz::parts(fuzz::text_of(data, size), 3)) input.push_back(text::utf8::clean(part));
    redirect(input[0]);
    auto run = signed_in();
    discovery(run, input[0], input[1]);
    answers(run, input[1], input[2]);
    return 0;
}
