// The step and discovery commands through the dispatcher against the test
// provider, with the browser steps in headless Chromium: each kind of step,
// the one browser slot, cancelling, the keep-cookie-values switch turned off
// while a browser is open, and a run deleted while its request is out.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_bench.hpp"
#include "eventually.hpp"
#include "json/codec.hpp"
#include "loopback_server.hpp"
#include "provider_test.hpp"
#include "scoped_variable.hpp"
#include "temp_dir.hpp"
#include "text/trim.hpp"
#include "url/form.hpp"

namespace {

namespace fs = std::filesystem;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using Json = nlohmann::json;
using model::ClientAuth;
using model::WorkflowId;
using testing_support::CommandBench;
using testing_support::Reply;
using Error = std::pair<std::string, std::string>;

using test_files::file_text;

std::string key_text(std::string_view file) { return testing_support::ProviderProcess::key_text(file); }

// An address at which nothing listens, for the case where no HTTP answer comes at all.
std::string down_address() { return "http://127.0.0.1:" + std::to_string(testing_http::closed_port()); }

// The result points into the run passed in, so that run must outlive it. A missing step throws,
// which ends the test with the key in the message.
const Json& step_of(const Json& run, std::string_view key) {
    for (const auto& step : run["steps"])
        if (step["key"] == key) return step;
    throw std::runtime_error("no step " + std::string(key));
}

// The kinds keep the order of the hops, so comparing them checks order and number as well.
std::vector<std::string> hop_kinds(const Json& step) {
    std::vector<std::string> kinds;
    for (const auto& hop : step["hops"]) kinds.push_back(hop["kind"]);
    return kinds;
}

// Every file under the data root, with its text.
std::vector<std::pair<fs::path, std::string>> files_under(const fs::path& root) {
    std::vector<std::pair<fs::path, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.emplace_back(entry.path(), file_text(entry.path()));
    return files;
}

// The files of a run beside its run file: the run file and its events files.
std::vector<std::string> files_of_run(const fs::path& dir, const std::string& run_id) {
    std::vector<std::string> names;
    // A run directory that does not exist counts as holding no files; the iterator would throw on
    // it.
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        // The dot after the id matters: without it, run "r1" would also claim "r10.json".
        if (name.starts_with(run_id + ".")) names.push_back(name);
    }
    return names;
}

// Waits for a browser to reach a page: the browser's pace is not under test,
// so a generous bound only guards against a hang.
bool reached(const testing_http::LoopbackServer& pages, const std::string& path) {
    return testing_support::eventually([&] { return pages.saw_path(path); });
}

// The provider and the browser setting last for the whole suite, while each test gets a fresh
// bench, so runs, held secrets and files do not carry over between tests.
class SendStepProvider : public testing_support::ProviderTest {
public:
    // The browser of the tests for this suite only.
    static void SetUpTestSuite() {
        chrome().emplace("QUORVELLE_CHROME", QUORVELLE_CHROMIUM);
        testing_support::ProviderOptions options;
        // No test here fills in a form, so the provider has to get through login and consent by
        // itself for the browser to come back with a code.
        options.auto_interactions = true;
        start_provider(options);
    }
    // This hides the base class's function of the same name, so the base has to be called by hand
    // to finish its own part.
    static void TearDownTestSuite() {
        chrome().reset();
        ProviderTest::TearDownTestSuite();
    }

protected:
    // The optional ties the variable's life to the suite: it is set in SetUpTestSuite and dropped
    // in TearDownTestSuite, not at program exit.
    static std::optional<testing_support::ScopedVariable>& chrome() {
        static std::optional<testing_support::ScopedVariable> variable;
        return variable;
    }

    // The values are given by position and are all strings, so a swapped pair would still compile.
    // The order is issuer, authorization, token, userinfo, key set, end session.
    model::Endpoints endpoints() const {
        return {provider().issuer(),         provider().authorization_endpoint(),
                provider().token_endpoint(), provider().userinfo_endpoint(),
                provider().jwks_uri(),       provider().end_session_endpoint()};
    }

    // PKCE is switched on and both redirect addresses are filled in for every client, including
    // those whose grant has no browser step.
    static model::ClientSettings settings(std::string_view client, ClientAuth auth, std::string scope = "openid") {
        model::ClientSettings settings;
        settings.client_id = std::string(client);
        settings.client_auth = auth;
        settings.redirect_uri = std::string(clients::redirect_uri);
        settings.post_logout_redirect_uri = std::string(clients::post_logout_redirect_uri);
        settings.scope = std::move(scope);
        settings.pkce = true;
        return settings;
    }

    // Waits for the command to finish. A null request stands for no edits, so the step goes out as
    // the program builds it.
    Reply send(const std::string& run_id, std::string_view step, Json request = nullptr) {
        return bench.reply("send_step", {{"runId", run_id}, {"step", step}, {"request", request}});
    }
    // Returns while the step is still running, so a test can act in between. The answer is
    // collected later with bench.wait.
    CommandBench::Pending start_send(const std::string& run_id, std::string_view step) {
        return bench.start("send_step", {{"runId", run_id}, {"step", step}});
    }

    // The step of the answered run, which must have gone well.
    static Json ok_step(const Reply& reply, std::string_view key) {
        // A refused command carries no run to look in, so null is returned once the failure is
        // recorded. The step is returned as a copy, which lets callers pass a temporary reply.
        EXPECT_TRUE(reply.ok) << reply.value;
        if (!reply.ok) return nullptr;
        Json step = step_of(reply.value, key);
        EXPECT_EQ(step["status"], "ok") << step.dump(2);
        return step;
    }

    // The holder is a project or a setup. An empty text takes the held secret away again, as the
    // test of precedence relies on.
    void hold_secret(const model::Holder& holder, const std::string& secret) {
        ASSERT_TRUE(bench.session([&](state::Session& session) -> error::AppResult<error::Unit> {
            session.set_client_secret(holder, crypto::SecretString(secret));
            return error::Unit{};
        }));
    }
    // Unlike the secret, a key can be turned down when it is set, so the session's result is
    // handed on and its message shown.
    void hold_key(const model::Holder& holder, const std::string& pem) {
        auto held = bench.session(
            [&](state::Session& session) { return session.set_private_key(holder, crypto::SecretString(pem)); });
        ASSERT_TRUE(held) << held.error().message;
    }

    // No file under the data root holds the text, raw or form-encoded.
    void nowhere_on_disk(const std::string& secret) {
        // The text must not be empty, since an empty text is found in every file. Both forms are
        // searched because a saved request body would hold a secret's "+" as %2B.
        for (const auto& [path, content] : files_under(bench.root())) {
            EXPECT_EQ(content.find(secret), std::string::npos) << path;
            EXPECT_EQ(content.find(url::form::encode(secret)), std::string::npos) << path;
        }
    }

    // The name starts with the run's id and a dot, so files_of_run counts events files too.
    fs::path events_file(const model::Run& run, std::string_view step) const {
        return bench.run_dir(run.project_id) / (run.id + "." + std::string(step) + ".events.json");
    }

    // Several threads are needed: with a single one, a browser step that waits would keep
    // cancel_step from running.
    CommandBench bench{{.threads = CommandBench::Threads::Several}};
};

TEST_F(SendStepProvider, TokenStepsWithEachClientAuthenticationKeepTheirSecretsOffDisk) {
    // An empty secret or key means that nothing of that kind is held for the case.
    struct Case {
        std::string_view client;
        ClientAuth auth;
        std::string secret;  // held for the project
        std::string key;     // held for the setup
    };
    const Case cases[] = {
        {clients::client_credentials, ClientAuth::ClientSecretBasic, std::string(clients::client_credentials_secret),
         ""},
        {clients::post, ClientAuth::ClientSecretPost, std::string(clients::post_secret), ""},
        {clients::private_key_rsa, ClientAuth::PrivateKeyJwt, "", key_text(keys::client_rsa)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client));
        auto run = bench.new_run(WorkflowId::ClientCredentials, settings(c.client, c.auth), endpoints());
        // Secrets can be held only after the run is made, because its project and setup ids name
        // the holders. The secret goes to the project and the key to the setup, so both levels are
        // used.
        if (!c.secret.empty()) hold_secret(model::Holder::project(run.project_id), c.secret);
        if (!c.key.empty()) hold_key(model::Holder::setup(run.setup_id), c.key);

        auto reply = send(run.id, "token");
        auto token = ok_step(reply, "token");
        // A client credentials answer brings no ID token, so no key set is fetched; the code
        // flow's token step has a second hop for that.
        EXPECT_EQ(hop_kinds(token), std::vector<std::string>{"token"});
        // The summary begins with a measured time, so just its end can be compared.
        EXPECT_TRUE(token["summary"].get<std::string>().ends_with(" ms: access_token")) << token["summary"];
        // The live run goes through text and back so that both sides are plain JSON. Equality
        // means the answer shows the run as the program now holds it.
        EXPECT_EQ(reply.value, Json::parse(json::to_compact(bench.live(run.id))));
        // The file is read right after the answer, so the step's result must be on disk before the
        // command replies.
        const std::string stored = file_text(bench.run_dir(run.project_id) / (run.id + ".json"));
        EXPECT_EQ(Json::parse(stored)["steps"][1]["status"], "ok");
        for (const auto& secret : {c.secret, c.key}) {
            // An empty text would be found at position 0 and fail the searches below.
            if (secret.empty()) continue;
            EXPECT_EQ(reply.value.dump().find(secret), std::string::npos);
            nowhere_on_disk(secret);
        }
        // Inside JSON a PEM's line breaks are escaped, so the key as a whole would not be found
        // there. Its header words are on one line and would be.
        EXPECT_EQ(stored.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST_F(SendStepProvider, ASetupsOwnSecretWinsOverItsProjects) {
    auto run = bench.new_run(WorkflowId::ClientCredentials,
                             settings(clients::client_credentials, ClientAuth::ClientSecretBasic), endpoints());
    // The project's secret is wrong on purpose: the first token can be had only if the setup's
    // secret is the one sent.
    hold_secret(model::Holder::project(run.project_id), "not the secret");
    hold_secret(model::Holder::setup(run.setup_id), std::string(clients::client_credentials_secret));
    ok_step(send(run.id, "token"), "token");

    // Emptying the setup's secret uncovers the project's wrong one, with nothing else changed
    // between the two requests.
    hold_secret(model::Holder::setup(run.setup_id), "");
    auto reply = send(run.id, "token");
    // The command still succeeds: a refusal by the provider is recorded as a failed step with its
    // hop, not returned as a command error.
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto& token = step_of(reply.value, "token");
    EXPECT_EQ(token["status"], "failed") << "the project's wrong secret is used now";
    EXPECT_EQ(token["hops"][0]["status"], 401);
}

TEST_F(SendStepProvider, TheSigningStepThenTheJwtBearerGrant) {
    auto config = settings(clients::jwt_bearer, ClientAuth::None);
    // ES256 signs with a P-256 key, so this header has to match the key held below.
    config.assertion_header = R"({"alg":"ES256"})";
    auto run = bench.new_run(WorkflowId::JwtBearer, config, endpoints());
    // The token step needs the artifact of the signing step, so sending it too early is refused
    // before any request is made.
    EXPECT_EQ(send(run.id, "token").error(), Error("invalid_input", "waits for the assertion from step 2"));

    // The blank lines and spaces around the PEM imitate pasted text, which has to be accepted.
    hold_key(model::Holder::project(run.project_id), "\n\n" + key_text(keys::client_p256) + "\n  ");
    // An edited request means nothing to the signing step.
    const Json junk = {
        {"method", "GET"}, {"url", "http://127.0.0.1:9/x"}, {"headers", Json::array()}, {"params", Json::array()}};
    auto signed_reply = send(run.id, "assertion", junk);
    auto assertion = ok_step(signed_reply, "assertion");
    EXPECT_EQ(assertion["summary"], "signed with ES256");
    EXPECT_TRUE(signed_reply.value["artifacts"]["assertion"].is_string());

    auto token = ok_step(send(run.id, "token"), "token");
    EXPECT_TRUE(token["summary"].get<std::string>().ends_with(" ms: access_token")) << token["summary"];
    // The 40 characters from position 40 lie past the PEM's header and inside its first base64
    // line, with no line break that JSON would escape.
    nowhere_on_disk(key_text(keys::client_p256).substr(40, 40));
}

TEST_F(SendStepProvider, TheCodeFlowWithItsSignInInChromium) {
    // The run starts without endpoints, so the first attempt to sign in is refused and discovery
    // has to fill them in.
    auto run = bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None));
    EXPECT_EQ(send(run.id, "authorize").error(),
              Error("invalid_input", "authorization_endpoint is empty: fill it in under Configure"));

    // The address is typed as a person might, with blanks around it and a slash at the end. The
    // blanks are dropped and the slash is kept in discovery_url.
    auto discovered = bench.reply("discover_run", {{"runId", run.id}, {"url", " " + provider().issuer() + "/ "}});
    auto configure = ok_step(discovered, "configure");
    EXPECT_EQ(configure["summary"], "well-known fetched");
    EXPECT_EQ(hop_kinds(configure), std::vector<std::string>{"discovery"});
    EXPECT_EQ(discovered.value["discovery_url"], provider().issuer() + "/");
    EXPECT_EQ(discovered.value["config"]["token_endpoint"], provider().token_endpoint());

    auto signed_in = send(run.id, "authorize");
    auto authorize = ok_step(signed_in, "authorize");
    EXPECT_EQ(authorize["summary"], "code received");
    EXPECT_FALSE(authorize["hops"].empty());
    EXPECT_FALSE(bench.app().browser().held()) << "the slot is free once the step is over";
    // The events file is read after the answer, so the browser's recording must have been written
    // by then.
    const auto events = Json::parse(file_text(events_file(run, "authorize")));
    ASSERT_TRUE(events.is_array());
    EXPECT_FALSE(events.empty());

    auto token = ok_step(send(run.id, "token"), "token");
    // The second hop fetches the key set, which the check of the ID token's signature needs.
    EXPECT_EQ(hop_kinds(token), (std::vector<std::string>{"token", "keys"}));
    auto userinfo = ok_step(send(run.id, "userinfo"), "userinfo");
    EXPECT_TRUE(userinfo["summary"].get<std::string>().starts_with("200 in ")) << userinfo["summary"];
    // Later steps leave the sign-in's recording in place, and a step without a browser writes no
    // events file.
    EXPECT_TRUE(fs::exists(events_file(run, "authorize")));
    EXPECT_FALSE(fs::exists(events_file(run, "token")));
}

TEST_F(SendStepProvider, DiscoveryOfAProject) {
    auto run = bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None));
    // Reads the project from the store on every call, so each comparison sees what was saved and
    // not an earlier copy.
    auto project = [&] { return bench.store([&](store::Store& store) { return store.project(run.project_id); }); };
    const auto before = project();
    ASSERT_TRUE(before);

    struct Failing {
        std::string url;
        std::string begins;
    };
    // One address answers with an error status and the other does not answer at all. The messages
    // differ, and both must leave the project as it was.
    const Failing failing[] = {
        {provider().issuer() + "/nowhere", "the provider answered 404"},
        {down_address(), "could not connect ("},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.url);
        auto reply = bench.reply("discover_project", {{"id", run.project_id}, {"url", f.url}});
        // For a project the failure is the command's own error, as there is no step to record it
        // in. Discovery for a run differs here.
        EXPECT_EQ(reply.error().first, "failed");
        EXPECT_TRUE(reply.error().second.starts_with(f.begins)) << reply.error().second;
        auto after = project();
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, *before) << "a failed discovery changes nothing";
    }

    // The issuer's address and the full discovery address must both lead to the same document,
    // with or without blanks around them.
    for (const auto& typed : {provider().issuer() + "/", "  " + provider().discovery_url() + " "}) {
        SCOPED_TRACE(typed);
        auto reply = bench.reply("discover_project", {{"id", run.project_id}, {"url", typed}});
        ASSERT_TRUE(reply.ok) << reply.value;
        // What is stored is the trimmed text as typed, not the address worked out from it: the
        // first case keeps the issuer with its slash.
        EXPECT_EQ(reply.value["discovery_url"], std::string(text::trim(typed)));
        EXPECT_EQ(reply.value["config"]["issuer"], provider().issuer());
        EXPECT_EQ(reply.value["config"]["end_session_endpoint"], provider().end_session_endpoint());
        EXPECT_EQ(reply.value["discovered"]["token_endpoint"], provider().token_endpoint());
        // One entry for each of the six values that endpoints() lists.
        EXPECT_EQ(reply.value["discovered"].size(), 6u);
        EXPECT_EQ(reply.value["has_client_secret"], false);
        auto stored = project();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->config, endpoints());
        // Looks into the file itself, since the comparison above would also pass if the store had
        // changed in memory alone.
        EXPECT_EQ(Json::parse(file_text(bench.root() / "projects.json")).dump().find(provider().jwks_uri()) !=
                      std::string::npos,
                  true);
    }

    // Any text will do here, because the flag tells only whether a secret is held.
    hold_secret(model::Holder::project(run.project_id), "x");
    auto seen = bench.reply("discover_project", {{"id", run.project_id}, {"url", provider().issuer()}});
    ASSERT_TRUE(seen.ok);
    EXPECT_EQ(seen.value["has_client_secret"], true) << "the answer passes through the session's flags";
}

TEST_F(SendStepProvider, DiscoveryOfARunThatFails) {
    auto run = bench.new_run(WorkflowId::ClientCredentials,
                             settings(clients::client_credentials, ClientAuth::ClientSecretBasic));
    auto missing = bench.reply("discover_run", {{"runId", run.id}, {"url", provider().issuer() + "/nowhere"}});
    // The command succeeds although discovery failed: the run's configure step carries the
    // failure, so the answer is the whole run.
    ASSERT_TRUE(missing.ok) << missing.value;
    const auto& configure = step_of(missing.value, "configure");
    EXPECT_EQ(configure["status"], "failed");
    EXPECT_EQ(configure["summary"], "discovery failed");
    EXPECT_TRUE(configure["error"].get<std::string>().starts_with("the provider answered 404")) << configure["error"];
    EXPECT_EQ(configure["response"]["status"], 404);
    // A 404 is still an answer, so there is a hop to show. With no connection, as further down,
    // the list stays empty.
    ASSERT_EQ(configure["hops"].size(), 1u);
    EXPECT_EQ(configure["hops"][0]["status"], 404);
    // The run was made without endpoints, so an empty value shows that the failed discovery filled
    // in nothing.
    EXPECT_EQ(missing.value["config"]["token_endpoint"], "");
    EXPECT_EQ(missing.value, Json::parse(json::to_compact(bench.live(run.id))));

    auto down = bench.reply("discover_run", {{"runId", run.id}, {"url", down_address()}});
    ASSERT_TRUE(down.ok) << down.value;
    EXPECT_EQ(step_of(down.value, "configure")["summary"], "discovery failed");
    EXPECT_TRUE(step_of(down.value, "configure")["hops"].empty());
}

TEST_F(SendStepProvider, OneBrowserAtATimeAndACancelThatLeavesTheNextStepAlone) {
    // A page that leads nowhere keeps the browser step open until it is cancelled, so the test
    // decides when it ends.
    auto pages = testing_http::LoopbackServer::for_browser(
        std::map<std::string, std::string>{{"/hold", "<!doctype html><title>hold</title><p>nothing happens here"}});
    auto held = bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None));
    // Just the authorization endpoint is replaced, since that is the address the browser opens.
    bench.change_run(held.id, [&](model::Run& run) {
        run.config.endpoints = endpoints();
        run.config.endpoints.authorization_endpoint = pages.url("/hold");
    });
    auto next =
        bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None), endpoints());

    auto first = start_send(held.id, "authorize");
    // Once the page has been requested, the slot is surely taken. Sending the second step earlier
    // could let it win the race for the browser.
    ASSERT_TRUE(reached(pages, "/hold")) << "the browser never opened the page";
    EXPECT_EQ(send(next.id, "authorize").error(),
              Error("browser_unavailable", "a browser is already open for a step: finish or cancel it first"));
    // Compared with the run as it was created, so even a status or an error left on the step would
    // show.
    EXPECT_EQ(bench.live(next.id), next) << "the refused step changes nothing";

    auto cancelled = bench.reply("cancel_step");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, nullptr);
    // At once a new browser step: the cancelled one's late release must not
    // free or cancel it.
    auto second = start_send(next.id, "authorize");

    auto ended = Reply::of(bench.wait(first));
    ASSERT_TRUE(ended.ok) << ended.value;
    // This refers into ended.value, which therefore has to stay alive for the checks below.
    const auto& stopped = step_of(ended.value, "authorize");
    EXPECT_EQ(stopped["status"], "failed");
    EXPECT_EQ(stopped["summary"], "cancelled");
    EXPECT_EQ(stopped["error"], "Cancelled: the browser was closed from Quorvelle.");
    // What the browser did before the cancel is kept, in the hops and in the events file.
    EXPECT_FALSE(stopped["hops"].empty());
    const auto events = Json::parse(file_text(events_file(held, "authorize")));
    EXPECT_TRUE(events.is_array() && !events.empty());

    // A code received here proves that the end of the first step neither closed this browser nor
    // took its slot away.
    auto signed_in = Reply::of(bench.wait(second));
    EXPECT_EQ(ok_step(signed_in, "authorize")["summary"], "code received");
    EXPECT_FALSE(bench.app().browser().held());

    auto idle = bench.reply("cancel_step");
    EXPECT_TRUE(idle.ok) << "cancelling with no browser open is no error";
}

TEST_F(SendStepProvider, CookieValuesGoWhenTheSwitchIsTurnedOffWhileTheBrowserIsOpen) {
    // The pass with the switch left on is the control: it shows that the value would be in the
    // answer, so its absence in the other pass is due to the switch.
    for (bool turned_off : {false, true}) {
        SCOPED_TRACE(turned_off ? "turned off while open" : "kept on");
        // The first page sets the cookie in script and moves on, so the request for /wait is the
        // first one that can carry it.
        auto pages = testing_http::LoopbackServer::for_browser(
            std::map<std::string, std::string>{{"/start",
                                                "<!doctype html><script>document.cookie = 'flavour=oatmeal; path=/';"
                                                "location.replace('/wait');</script>"},
                                               {"/wait", "<!doctype html><title>wait</title>"}});
        auto run = bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None));
        bench.change_run(run.id, [&](model::Run& r) {
            r.config.endpoints = endpoints();
            r.config.endpoints.authorization_endpoint = pages.url("/start");
        });
        // Both passes start with the switch on, whatever the pass before left behind.
        ASSERT_TRUE(bench.reply("set_keep_cookie_values", {{"keep", true}}).ok);

        auto open = start_send(run.id, "authorize");
        // Waiting for the second page makes sure that the cookie was already sent when the switch
        // is turned.
        ASSERT_TRUE(reached(pages, "/wait"));
        if (turned_off) {
            ASSERT_TRUE(bench.reply("set_keep_cookie_values", {{"keep", false}}).ok);
        }
        // The page does not redirect back, so cancelling is what ends the step and brings its hops
        // into the answer.
        ASSERT_TRUE(bench.reply("cancel_step").ok);
        auto reply = Reply::of(bench.wait(open));
        ASSERT_TRUE(reply.ok) << reply.value;

        std::vector<Json> values;
        for (const auto& hop : step_of(reply.value, "authorize")["hops"])
            for (const auto& cookie : hop["cookies_sent"])
                if (cookie["name"] == "flavour") values.push_back(cookie["value"]);
        // Without this, the loop over the values would pass when no cookie was recorded at all.
        ASSERT_FALSE(values.empty()) << "the page's request carried the cookie";
        // With the switch off, the cookie is still listed by name but its value is null.
        for (const auto& value : values) EXPECT_EQ(value, turned_off ? Json(nullptr) : Json("oatmeal"));
        EXPECT_EQ(reply.value, Json::parse(json::to_compact(bench.live(run.id))));
        // This runs in both passes: even values kept for the answer must stay out of the run and
        // events files.
        for (const auto& [path, content] : files_under(bench.root())) {
            EXPECT_EQ(content.find("oatmeal"), std::string::npos) << path << ": no file holds a cookie value";
        }
    }
}

TEST_F(SendStepProvider, ARunDeletedWhileItsBrowserIsOpenLeavesNoFiles) {
    auto pages = testing_http::LoopbackServer::for_browser(
        std::map<std::string, std::string>{{"/hold", "<!doctype html><title>hold</title>"}});
    auto run = bench.new_run(WorkflowId::AuthorizationCode, settings(clients::public_pkce, ClientAuth::None));
    bench.change_run(run.id, [&](model::Run& r) {
        r.config.endpoints = endpoints();
        r.config.endpoints.authorization_endpoint = pages.url("/hold");
    });
    auto open = start_send(run.id, "authorize");
    ASSERT_TRUE(reached(pages, "/hold"));
    // The run goes while its step is still open, so when the browser closes there is nothing left
    // to save the result to.
    ASSERT_TRUE(bench.store([&](store::Store& store) { return store.delete_run(run.id); }));
    ASSERT_TRUE(bench.reply("cancel_step").ok);
    EXPECT_EQ(Reply::of(bench.wait(open)).error(), Error("not_found", "no run with id " + run.id));
    // Looks for files written late: saving the step or its events after the deletion would bring
    // them back.
    EXPECT_EQ(files_of_run(bench.run_dir(run.project_id), run.id), std::vector<std::string>{});
    EXPECT_FALSE(bench.app().browser().held());
}

TEST_F(SendStepProvider, ARunDeletedWhileItsTokenRequestIsOutFailsTheCommandAndLeavesNoFiles) {
    // Declared before the server because the handler refers to it, while the run can be made only
    // once the server's address is known. It is filled in before the request is sent.
    std::string run_id;
    // The deletion happens inside the handler, so the command is certain to be waiting for its
    // answer at that moment. A lock held during the wait would leave both sides stuck.
    testing_http::LoopbackServer token_endpoint([&](const std::string&) -> std::optional<std::string> {
        // The request has arrived; the command holds no lock while it waits.
        auto deleted = bench.store([&](store::Store& store) { return store.delete_run(run_id); });
        EXPECT_TRUE(deleted) << deleted.error().message;
        // The answer is a good one, so the command's error can come only from the missing run.
        const std::string body = R"({"access_token":"at","token_type":"Bearer"})";
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    });
    auto config = endpoints();
    config.token_endpoint = token_endpoint.url("/token");
    auto run = bench.new_run(WorkflowId::ClientCredentials,
                             settings(clients::client_credentials, ClientAuth::ClientSecretPost), config);
    run_id = run.id;
    hold_secret(model::Holder::project(run.project_id), "s");
    // Makes sure there are files to lose; otherwise the empty list at the end would prove nothing.
    ASSERT_FALSE(files_of_run(bench.run_dir(run.project_id), run.id).empty());

    EXPECT_EQ(send(run.id, "token").error(), Error("not_found", "no run with id " + run.id));
    // The request went out once and was not repeated after the run had gone.
    EXPECT_EQ(token_endpoint.requests().size(), 1u);
    EXPECT_EQ(files_of_run(bench.run_dir(run.project_id), run.id), std::vector<std::string>{});
    // The store must not have the run either, as saving the step's result could have put it back
    // in memory without a file.
    auto gone = bench.store([&](store::Store& store) { return store.run(run.id); });
    EXPECT_FALSE(gone);
}

}  // namespace
