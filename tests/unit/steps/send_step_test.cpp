// The step and discovery commands through the dispatcher, where no provider
// is needed: the refusals before anything is sent, a provider that is down,
// and the browser events that go to disk.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_bench.hpp"
#include "json/codec.hpp"
#include "loopback_server.hpp"
#include "scoped_variable.hpp"
#include "steps/backchannel.hpp"
#include "steps/step_events.hpp"

namespace {

using Json = nlohmann::json;
using model::WorkflowId;
using testing_support::CommandBench;
using testing_support::Reply;
using testing_support::ScopedVariable;
using Error = std::pair<std::string, std::string>;

// The one answer expected for a broken session lock and a broken store lock alike, whichever
// command meets it.
const Error lock_error{"failed", "a lock was poisoned by an earlier panic: restart Quorvelle"};

// A loopback port that nothing listens on: bound once, then let go.
std::string down_address() { return "http://127.0.0.1:" + std::to_string(testing_http::closed_port()); }

// client_auth is left at its default, and with no secret stored either, the runs made from these
// settings rely on PKCE alone.
model::ClientSettings code_flow_settings() {
    model::ClientSettings settings;
    settings.client_id = "app";
    settings.redirect_uri = "http://127.0.0.1:9/cb";
    settings.scope = "openid";
    settings.pkce = true;
    return settings;
}

// The values are matched to the members by position, so this list has to follow their declaration
// order. One base for all of them means that a down address takes the whole provider down.
model::Endpoints endpoints_at(const std::string& base) {
    return {base, base + "/auth", base + "/token", base + "/me", base + "/jwks", base + "/logout"};
}

// Returns a reference into the given run, so the caller must keep that JSON alive; the callers
// here pass the value of a named reply. A missing step throws, which ends the test with the key in
// the message instead of reading a wrong element.
const Json& step_of(const Json& run, std::string_view key) {
    for (const auto& step : run["steps"])
        if (step["key"] == key) return step;
    throw std::runtime_error("no step " + std::string(key));
}

// GoogleTest builds a new fixture object for each test, so a lock broken or a browser slot taken
// on one bench does not reach the next test.
class SendStep : public testing::Test {
protected:
    // A null request means that the step uses the request its workflow builds. Passing an object
    // replaces it with an edited one.
    Reply send(const std::string& run_id, std::string_view step, Json request = nullptr) {
        return bench.reply("send_step", {{"runId", run_id}, {"step", step}, {"request", request}});
    }

    // The run file as it is on disk.
    std::string run_file(const model::Run& run) {
        // Read as raw text and not through the codec, so a search finds a leaked value wherever it
        // stands in the file.
        return test_files::file_text(bench.run_dir(run.project_id) / (run.id + ".json"));
    }

    CommandBench bench{{.threads = CommandBench::Threads::Several}};
};

TEST_F(SendStep, RefusalsBeforeAnythingIsSentChangeNothing) {
    // Nothing listens here, so a request that slipped past a refusal would end as a failed step in
    // the run, which the comparisons at the end would notice.
    const auto base = down_address();
    auto code = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings(), endpoints_at(base));
    model::ClientSettings m2m;
    m2m.client_id = "m2m";
    m2m.client_auth = model::ClientAuth::ClientSecretBasic;
    auto machine = bench.new_run(WorkflowId::ClientCredentials, m2m, endpoints_at(base));
    // Without endpoints, authorize has nothing to wait for but is blocked by the empty address.
    auto blank = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings());

    struct Case {
        std::string run_id;
        std::string step;
        Json request;
        std::string code;
        std::string message;
    };
    const Json edited = {
        {"method", "POST"}, {"url", base + "/token"}, {"headers", Json::array()}, {"params", Json::array()}};
    // The unknown run id comes back as not_found, and so does a step that the workflow lacks.
    // Configure is refused with and without an edited request, because only discover_run performs
    // it.
    const Case cases[] = {
        {"nope", "token", nullptr, "not_found", "no run with id nope"},
        {code.id, "configure", nullptr, "invalid_input", "Configure fetches the well-known document with discover_run"},
        {code.id, "configure", edited, "invalid_input", "Configure fetches the well-known document with discover_run"},
        {machine.id, "refresh", nullptr, "not_found", "this run has no step \"refresh\""},
        {machine.id, "assertion", nullptr, "not_found", "this run has no step \"assertion\""},
        {code.id, "token", nullptr, "invalid_input", "waits for the code from step 2"},
        {code.id, "logout", nullptr, "invalid_input", "waits for the ID token from step 3"},
        {blank.id, "authorize", nullptr, "invalid_input",
         "authorization_endpoint is empty: fill it in under Configure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run_id + " " + c.step);
        auto reply = send(c.run_id, c.step, c.request);
        ASSERT_FALSE(reply.ok) << reply.value;
        EXPECT_EQ(reply.error(), std::pair(c.code, c.message));
    }
    // The runs kept from creation are compared whole with the live ones, so a status, hop or error
    // written by a refused step would show up here.
    EXPECT_EQ(bench.live(code.id), code);
    EXPECT_EQ(bench.live(machine.id), machine);
    EXPECT_EQ(bench.live(blank.id), blank);
}

TEST_F(SendStep, ARunReadBackFromDiskIsNotContinued) {
    const auto run = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings());
    bench.restart();
    // All three steps give the same answer, so the liveness check comes before the step is looked
    // at: configure reports not_live here, not its usual invalid_input. The request field is left
    // out altogether, which is accepted like null.
    for (const auto& step : {"authorize", "token", "configure"}) {
        auto reply = bench.reply("send_step", {{"runId", run.id}, {"step", step}});
        EXPECT_EQ(reply.error(),
                  Error("not_live",
                        "this run was read back from disk, where its tokens are not kept: it can be read, "
                        "not continued. Start a new run."));
    }
    // Discovery is refused before it connects. Had it tried this address, the reply would be a run
    // with a failed configure step instead of an error.
    auto discovered = bench.reply("discover_run", {{"runId", run.id}, {"url", down_address()}});
    EXPECT_EQ(discovered.error().first, "not_live");
}

TEST_F(SendStep, ABrowserStepWithoutABrowserOrWithTheSlotTaken) {
    auto run = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings(), endpoints_at(down_address()));
    {
        // The path does not exist, so the step stops while looking for a browser and has not yet
        // claimed the slot. Claiming first would risk leaving the slot taken after this failure.
        ScopedVariable chrome("QUORVELLE_CHROME", "/nonexistent/chrome");
        EXPECT_EQ(send(run.id, "authorize").error(),
                  Error("browser_unavailable", "QUORVELLE_CHROME points at /nonexistent/chrome, which does not exist"));
        EXPECT_FALSE(bench.app().browser().held()) << "the finder runs before the claim";
    }
    // This file exists, so the lookup succeeds and the step gets as far as the claim. It is not
    // started, because the slot is taken first.
    ScopedVariable chrome("QUORVELLE_CHROME", "/bin/true");
    // Claimed before the step is sent, so the step finds the slot occupied. Its refusal must not
    // free a slot that it does not own, as the check on held() confirms.
    auto held = bench.app().claim_browser();
    ASSERT_TRUE(held);
    EXPECT_EQ(send(run.id, "authorize").error(),
              Error("browser_unavailable", "a browser is already open for a step: finish or cancel it first"));
    EXPECT_TRUE(bench.app().browser().held()) << "the open step keeps the slot";
    EXPECT_EQ(bench.live(run.id), run);
}

TEST_F(SendStep, AProviderThatIsDownFailsTheStepNotTheCommand) {
    model::ClientSettings m2m;
    m2m.client_id = "m2m";
    m2m.client_auth = model::ClientAuth::ClientSecretPost;
    auto run = bench.new_run(WorkflowId::ClientCredentials, m2m, endpoints_at(down_address()));

    // No secret held: the engine says so, nothing is sent.
    auto without = send(run.id, "token");
    // The command succeeds although the step fails: from here on, trouble in performing a step is
    // recorded in the run and the run is returned.
    ASSERT_TRUE(without.ok) << without.value;
    const auto& unsent = step_of(without.value, "token");
    EXPECT_EQ(unsent["status"], "failed");
    EXPECT_EQ(unsent["error"], steps::backchannel::client_secret_missing);

    // A distinctive value, so that finding it in the file or the reply can only mean that the
    // secret leaked.
    const std::string secret = "canary-secret-5b1d";
    // The secret is held under the run's project, which is where the step looks it up. The same
    // send now gets past the missing secret and fails at the connection instead.
    ASSERT_TRUE(bench.session([&](state::Session& session) -> error::AppResult<error::Unit> {
        session.set_client_secret({model::HolderKind::Project, run.project_id}, crypto::SecretString(secret));
        return error::Unit{};
    }));
    auto reply = send(run.id, "token");
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto& token = step_of(reply.value, "token");
    EXPECT_EQ(token["status"], "failed");
    EXPECT_EQ(token["summary"], "not sent");
    // Only the start is compared, since the text in the parentheses depends on the system's
    // connection error.
    EXPECT_TRUE(token["error"].get<std::string>().starts_with("could not connect (")) << token["error"];
    EXPECT_TRUE(token["hops"].empty());
    // The answer is the run as stored.
    EXPECT_EQ(reply.value, Json::parse(json::to_compact(bench.live(run.id))));
    // ClientSecretPost puts the secret among the request's parameters, so the request kept with
    // the step is a likely place for it to surface. Neither the stored run nor the reply may
    // contain the filled-in value.
    EXPECT_EQ(run_file(run).find(secret), std::string::npos);
    EXPECT_EQ(reply.value.dump().find(secret), std::string::npos);
}

TEST_F(SendStep, AnEditedRequestIsSentAsEditedWithoutTheWaitingTest) {
    const auto base = down_address();
    auto run = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings(), endpoints_at(base));
    // The request is compared whole further down, so each field is spelled out, nulls included.
    // The outer braces after "params" make an array with one element, and the name and value pairs
    // inside make that element an object.
    const Json edited = {{"method", "POST"},
                         {"url", base + "/edited"},
                         {"headers", Json::array()},
                         {"params",
                          {{{"name", "grant_type"},
                            {"value", "authorization_code"},
                            {"source", nullptr},
                            {"secret", false},
                            {"fill", nullptr}}}}};
    // This run has no code, so the workflow's own token request would be refused as waiting. The
    // edited one goes on to the connection attempt and fails there.
    auto reply = send(run.id, "token", edited);
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto& token = step_of(reply.value, "token");
    EXPECT_EQ(token["status"], "failed");
    EXPECT_EQ(token["summary"], "not sent");
    // The step keeps the request as edited, so the address ends in /edited and not in the
    // configured /token.
    EXPECT_EQ(token["request"], edited);
}

TEST_F(SendStep, ABrokenLockFailsTheCommand) {
    auto run = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings(), endpoints_at(down_address()));
    // An exception that leaves the callback passes through to the caller and leaves the session
    // lock broken. Later commands then report this instead of working with state that may be half
    // changed.
    EXPECT_THROW((void)bench.session(
                     [](state::Session&) -> error::AppResult<error::Unit> { throw std::runtime_error("fault"); }),
                 std::runtime_error);
    EXPECT_EQ(send(run.id, "authorize").error(), lock_error);
    // The store lock is broken in the same way. With both broken, a step, a run's discovery and a
    // project's discovery give the same error, before any of them connects.
    EXPECT_THROW(
        (void)bench.store([](store::Store&) -> error::AppResult<error::Unit> { throw std::runtime_error("fault"); }),
        std::runtime_error);
    EXPECT_EQ(send(run.id, "authorize").error(), lock_error);
    EXPECT_EQ(bench.reply("discover_run", {{"runId", run.id}, {"url", down_address()}}).error(), lock_error);
    EXPECT_EQ(bench.reply("discover_project", {{"id", run.project_id}, {"url", down_address()}}).error(), lock_error);
}

TEST_F(SendStep, DiscoveryRefusalsAndAProviderThatIsDown) {
    auto run = bench.new_run(WorkflowId::AuthorizationCode, code_flow_settings(), endpoints_at("http://127.0.0.1:9"));
    // Read before the first discovery, to compare with the stored project after the failed one.
    auto project_before = bench.store([&](store::Store& store) { return store.project(run.project_id); });
    ASSERT_TRUE(project_before);

    struct Case {
        std::string command;
        Json args;
        std::string code;
        std::string message;
    };
    // The last row has both an unknown project and a blank address and answers not_found, so the
    // project is looked up before the address is checked.
    const Case cases[] = {
        {"discover_project",
         {{"id", run.project_id}, {"url", "  "}},
         "invalid_input",
         "enter the issuer or the well-known URL"},
        {"discover_run", {{"runId", run.id}, {"url", "  "}}, "invalid_input", "enter the issuer or the well-known URL"},
        {"discover_project", {{"id", "nope"}, {"url", "http://127.0.0.1:9"}}, "not_found", "no project with id nope"},
        {"discover_run", {{"runId", "nope"}, {"url", "http://127.0.0.1:9"}}, "not_found", "no run with id nope"},
        {"discover_project", {{"id", "nope"}, {"url", " "}}, "not_found", "no project with id nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(bench.reply(c.command, c.args).error(), std::pair(c.code, c.message));
    }
    // The quoted text is "nowhere" without its spaces, so the address is trimmed before it is
    // parsed. The rest of the message comes from the parser, hence the comparison of the start
    // alone.
    auto not_url = bench.reply("discover_run", {{"runId", run.id}, {"url", " nowhere "}});
    EXPECT_EQ(not_url.error().first, "invalid_input");
    EXPECT_TRUE(not_url.error().second.starts_with("\"nowhere\" is not a URL: ")) << not_url.error().second;
    EXPECT_EQ(bench.live(run.id), run) << "a refused address leaves the run alone";

    const auto down = down_address();
    // A project has no step in which to record a failure, so the command itself fails and the
    // stored project stays as it was. The same fault in a run's discovery below gives a successful
    // reply with a failed configure step.
    auto project = bench.reply("discover_project", {{"id", run.project_id}, {"url", down}});
    EXPECT_EQ(project.error().first, "failed");
    EXPECT_TRUE(project.error().second.starts_with("could not connect (")) << project.error().second;
    auto project_after = bench.store([&](store::Store& store) { return store.project(run.project_id); });
    ASSERT_TRUE(project_after);
    EXPECT_EQ(*project_after, *project_before);

    // Spaces on both sides and a closing slash: the spaces are trimmed and the slash is kept in
    // discovery_url. The well-known path is joined without doubling it, giving one slash before
    // .well-known in the request.
    auto discovered = bench.reply("discover_run", {{"runId", run.id}, {"url", " " + down + "/ "}});
    ASSERT_TRUE(discovered.ok) << discovered.value;
    const auto& configure = step_of(discovered.value, "configure");
    EXPECT_EQ(configure["status"], "failed");
    EXPECT_EQ(configure["summary"], "discovery failed");
    EXPECT_TRUE(configure["error"].get<std::string>().starts_with("could not connect (")) << configure["error"];
    EXPECT_TRUE(configure["hops"].empty());
    EXPECT_EQ(configure["request"]["url"], down + "/.well-known/openid-configuration");
    EXPECT_EQ(discovered.value["discovery_url"], down + "/");
    EXPECT_EQ(discovered.value, Json::parse(json::to_compact(bench.live(run.id))));
    // The address is stored even though discovery failed, and it reaches the run file as well as
    // the live run.
    EXPECT_EQ(Json::parse(run_file(bench.live(run.id)))["discovery_url"], down + "/");
}

// ------------------------------------------------- the events that go to disk

Json cookie_event() {
    // The value "v4lue" stands in two places, in the parsed cookie and in the raw Cookie header,
    // so blanking just one of them would still leak it. quorvelle_ms sits beside method and params
    // and has to survive the removal.
    return Json::parse(R"({"method": "Network.requestWillBeSentExtraInfo", "params": {
        "associatedCookies": [{"blockedReasons": [], "cookie": {"name": "sid", "value": "v4lue", "domain": "127.0.0.1", "path": "/"}}],
        "headers": {"Cookie": "sid=v4lue"}}, "quorvelle_ms": 5})");
}

// Wraps the events as a sign-in whose browser session ran. The other parts stay empty, since only
// the events matter to events_to_store.
steps::Done browsed_done(std::vector<Json> events) {
    browser::Browsed browsed;
    browsed.events = std::move(events);
    return steps::Done{steps::Done::Browse{{}, std::move(browsed), steps::StepKind::SignIn, {}}};
}

TEST(StepEvents, OnlyASessionThatRanHasEventsToStore) {
    steps::Done sent{
        steps::Done::Sent{{}, error::fail(std::string("could not connect")), std::nullopt, steps::StepKind::Tokens}};
    EXPECT_EQ(steps::events_to_store(sent, true), nullptr);
    steps::Done signed_done{steps::Done::Signed{error::fail(std::string("no key"))}};
    EXPECT_EQ(steps::events_to_store(signed_done, true), nullptr);
    // This is the browser alternative, but it holds an error instead of a session. It gives null
    // like the sent and signed steps, so the kind of step alone does not decide.
    steps::Done unusable{
        steps::Done::Browse{{}, error::fail(std::string("no browser to open")), steps::StepKind::SignIn, {}}};
    EXPECT_EQ(steps::events_to_store(unusable, false), nullptr);
    auto empty = browsed_done({});
    // Null means that there is no file to write, and a pointer to an empty list means a file
    // without events. Callers have to test the pointer, not the size.
    const auto* none = steps::events_to_store(empty, false);
    ASSERT_NE(none, nullptr) << "a session that recorded nothing still has its (empty) file";
    EXPECT_TRUE(none->empty());
}

TEST(StepEvents, CookieValuesGoOnceTheSwitchIsOff) {
    const Json other =
        Json::parse(R"({"method": "Page.frameNavigated", "params": {"frame": {"url": "http://127.0.0.1/"}}})");
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // Built anew for each pass, so removing values in one cannot affect the other.
        auto done = browsed_done({cookie_event(), other});
        const auto* events = steps::events_to_store(done, keep);
        ASSERT_NE(events, nullptr);
        ASSERT_EQ(events->size(), 2u);
        // An event without cookies must come through unchanged in both passes, in its old
        // position.
        EXPECT_EQ((*events)[1], other);
        EXPECT_EQ((*events)[0]["quorvelle_ms"], 5);
        // Searching the whole event as text covers both places at once. The value must be found
        // when keep is true and be gone from both when it is false.
        EXPECT_EQ(events->front().dump().find("v4lue") != std::string::npos, keep) << events->front().dump();
    }
}

}  // namespace
