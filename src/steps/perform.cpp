/*
 * Carries a Plan out and returns its result or failure inside a Done. Signing finishes in place,
 * browsing awaits a session, and a Send plan becomes a job on the blocking pool, where one client
 * serves the main request and then, if wanted, the key-set request. The secrets travel in the
 * Means, which the coroutine owns and hands on to the job.
 */
#include "steps/perform.hpp"

#include <optional>
#include <utility>

#include "async/coro.hpp"
#include "error/try.hpp"
#include "json/codec.hpp"
#include "protocol/assertion.hpp"

namespace steps {

namespace {

namespace asio = boost::asio;
using error::fail;

constexpr std::string_view key_set_unavailable = "the provider's key set could not be fetched: ";

// A body of any status or content type that is a JSON object with a string "id_token".
bool holds_id_token(const model::HttpResponse& response) {
    // Text that does not parse counts as holding no token, so a plain error page simply leads to
    // no key-set request.
    auto body = json::parse(response.body);
    if (!body || !body->is_object()) return false;
    auto id_token = body->find("id_token");
    return id_token != body->end() && id_token->is_string();
}

// With credentials of its own: the key set is public, and no secret goes near it.
KeySet fetch_keys(const http::Client& client, const std::string& jwks_uri, std::int64_t started_at) {
    const model::HttpRequest request{"GET", jwks_uri, {}, {}};
    auto sent = backchannel::send(client, request, "keys", backchannel::Credentials::none(0), started_at);
    // Without an answer there is no hop to report; the failures below happen after one, so they
    // hand the hop back with the reason.
    if (!sent) return {fail(std::string(key_set_unavailable) + sent.error()), std::nullopt};
    auto& response = sent->response;
    auto& hop = sent->hop;
    if (response.status != 200)
        return {fail(std::string(key_set_unavailable) + "it answered " + std::to_string(response.status)),
                std::move(hop)};
    auto document = json::parse(response.body);
    if (!document) return {fail(std::string("the provider's key set is not JSON")), std::move(hop)};
    return {std::move(*document), std::move(hop)};
}

// Puts the reason where a session's outcome would be, with no hops, so that applying the step
// still gets the request and its kind.
Done not_browsed(Plan::Browse& plan, std::string why) {
    return Done{Done::Browse{std::move(plan.request), fail(std::move(why)), plan.kind, {}}};
}

}  // namespace

error::Result<std::string, std::string> sign(const backchannel::Credentials& credentials) {
    // Checked first because the key is dereferenced below; a failure to build the claims returns
    // through TRY before anything is signed.
    if (!credentials.private_key) return error::fail(std::string(backchannel::private_key_missing));
    const auto claims = TRY(protocol::assertion::bearer_claims(credentials.config, credentials.now));
    return protocol::assertion::sign_assertion(credentials.config.client.assertion_header, claims,
                                               credentials.private_key->view());
}

Done send(const Plan::Send& plan, const backchannel::Credentials& credentials, std::int64_t started_at) {
    auto client = backchannel::http_client();
    if (!client) return Done{Done::Sent{plan.request, fail(std::move(client.error())), std::nullopt, plan.kind}};

    // Every kind but Userinfo is labelled "token", a refresh included.
    const std::string_view label = plan.kind == StepKind::Userinfo ? "userinfo" : "token";
    auto answer = backchannel::send(*client, plan.request, label, credentials, started_at);
    std::optional<KeySet> keys;
    // The answer is tested before its response is read. When a condition fails, keys stays empty,
    // which differs from a KeySet holding an error: that one means the fetch was tried.
    if (plan.jwks_uri && answer && holds_id_token(answer->response))
        keys = fetch_keys(*client, *plan.jwks_uri, started_at);
    return Done{Done::Sent{plan.request, std::move(answer), std::move(keys), plan.kind}};
}

asio::awaitable<Done> perform(Plan plan, Means means, const Services& services) {
    if (std::holds_alternative<Plan::Sign>(plan.value)) co_return Done{Done::Signed{sign(means.credentials)}};

    if (auto* browse = std::get_if<Plan::Browse>(&plan.value)) {
        // Both optionals are dereferenced in the call below, and calling an empty std::function
        // throws, so a lack of any of the three ends the step here.
        if (!means.browser || !means.cancel || !services.browse) co_return not_browsed(*browse, "no browser to open");
        auto session = services.browse(*means.browser, browse->url, browse->redirect_uri, std::move(*means.cancel),
                                       means.started_at, means.keep_cookie_values);
        auto outcome = co_await std::move(session);
        std::vector<model::Hop> hops;
        // Hops are recorded while the outcome is still whole, since the return below moves it
        // away; a failed session has no events to read.
        if (outcome && services.front_channel)
            hops = services.front_channel(outcome->events, outcome->session_id, outcome->redirect_uri,
                                          outcome->started_at, means.keep_cookie_values);
        co_return Done{Done::Browse{std::move(browse->request), std::move(outcome), browse->kind, std::move(hops)}};
    }

    // The sender blocks: it waits on the blocking pool, and this coroutine
    // resumes on its own executor once the answers are in. The job owns the
    // plan and the means, so the secrets are wiped when it ends.
    auto job = [plan = std::get<Plan::Send>(std::move(plan.value)), means = std::move(means)] {
        // Runs on a pool thread, using only what the job captured, so nothing here depends on the
        // coroutine's own locals.
        return send(plan, means.credentials, means.started_at);
    };
    auto sending = async::run_on(services.blocking, std::move(job));
    co_return co_await std::move(sending);
}

}  // namespace steps
