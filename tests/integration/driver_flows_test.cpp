// Every workflow from create_project to its last step through the headless
// driver, against the test provider and headless Chromium, as the page would
// drive them; then what reached the data root, a restart, and many
// overlapping commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver_client.hpp"
#include "eventually.hpp"
#include "loopback_server.hpp"
#include "provider_test.hpp"
#include "temp_dir.hpp"
#include "url/form.hpp"

namespace {

namespace fs = std::filesystem;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using Json = nlohmann::json;
using testing_support::DriverClient;
using testing_support::eventually;

using test_files::file_text;

std::string key_text(std::string_view file) { return testing_support::ProviderProcess::key_text(file); }

// The base64 lines of a PEM file: any of them on disk would be a leak.
std::vector<std::string> key_lines(const std::string& pem) {
    // Lines are searched for one by one because a PEM stored inside a JSON string has its newlines
    // escaped, so the whole text would not match even if the key were there. Blank lines and the
    // "-----" armor are dropped: an empty string is found in any file, and the armor is no secret.
    std::vector<std::string> lines;
    std::istringstream in(pem);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !line.starts_with("-----")) lines.push_back(line);
    return lines;
}

// The returned reference points into `run`, so it is valid only while that run lives and is not
// assigned anew. A missing key throws, which ends the test with the step's name instead of reading
// a wrong step.
const Json& step_of(const Json& run, std::string_view key) {
    for (const auto& step : run["steps"])
        if (step["key"] == key) return step;
    throw std::runtime_error("the run has no step " + std::string(key));
}

// The next `count` answers, by id: overlapping commands may answer in any order.
std::map<std::string, Json> answers(DriverClient& driver, int count) {
    std::map<std::string, Json> by_id;
    for (int i = 0; i < count; ++i) {
        Json answer = driver.next();
        // The id must be a string: get<std::string>() throws on a numeric one, so the test that
        // numbers its commands reads its answers itself. A second answer with the same id would
        // replace the first and leave fewer than `count` entries.
        by_id[answer["id"].get<std::string>()] = answer;
    }
    return by_id;
}

// Fixture for one provider, one data root and one running driver. Tests put each value that must
// stay off the disk into secrets_ as they go, and send_ok adds the tokens;
// expect_no_secret_on_disk then searches the data root for the whole list.
class DriverFlows : public testing_support::SignInProviderTest {
protected:
    // start() reads temp_ through data_dir(), so temp_ has to be constructed before driver_.
    DriverFlows() : driver_(start()) {}

    // Each call starts another driver on the same data root, so a second call after the first
    // driver has finished acts as a restart.
    DriverClient start() { return DriverClient(QUORVELLE_CMD, data_dir(), {{"QUORVELLE_CHROME", QUORVELLE_CHROMIUM}}); }
    fs::path data_dir() const { return temp_.path() / "data"; }

    // A project set up for `client` with the setup of `workflow` it answers:
    // its endpoints from discovery, its settings as given.
    std::pair<Json, std::string> project_with_setup(const std::string& name, Json settings, std::string_view workflow) {
        // The answer to create_project is older than the discovery and the settings that follow,
        // so `project` is read again below before it is returned; otherwise its config would lack
        // the discovered endpoints.
        Json project = driver_.ok("create_project", {{"name", name}});
        const std::string id = project["id"];
        driver_.ok("discover_project", {{"id", id}, {"url", provider().issuer()}});
        settings["redirect_uri"] = clients::redirect_uri;
        settings["post_logout_redirect_uri"] = clients::post_logout_redirect_uri;
        driver_.ok("update_project_settings", {{"id", id}, {"settings", settings}});
        if (workflow != "authorization_code") {
            project = driver_.ok("create_setup", {{"projectId", id}, {"name", ""}, {"workflow", workflow}});
        } else {
            // A new project already has an authorization code setup, so none is created here. The
            // list is asked only for the project's present state, and back() relies on the newest
            // project being last.
            project = driver_.ok("list_projects").back();
        }
        // The last setup is the one wanted in both cases: the one just created, or the one the
        // project began with.
        return {project, project["setups"].back()["id"]};
    }

    static Json holder(const std::string& setup_id) { return {{"kind", "setup"}, {"id", setup_id}}; }

    // Sends the step, which must end ok with every check passing.
    Json send_ok(const std::string& run_id, std::string_view key) {
        // The checks below are EXPECTs, so a failed step is reported but its run is still returned
        // and its tokens are still remembered. A step without checks passes on its status alone.
        Json run = driver_.ok("send_step", {{"runId", run_id}, {"step", key}, {"request", nullptr}});
        const Json& step = step_of(run, key);
        EXPECT_EQ(step["status"], "ok") << key << ": " << step["summary"] << " / " << step["error"];
        for (const auto& check : step["checks"]) EXPECT_EQ(check["status"], "pass") << key << ": " << check.dump();
        // Done after each step, not once at the end, so that tokens which a later refresh replaces
        // remain in the list beside the new ones.
        remember_tokens(run);
        return run;
    }

    void remember_tokens(const Json& run) {
        // `run` is const, and a const lookup in nlohmann::json needs the key to exist, so both
        // keys must be present here; null tokens, as before any token step, are fine. The loop
        // below asks contains() first for the same reason, since a provider may leave out the id
        // or refresh token.
        const Json& tokens = run["artifacts"]["tokens"];
        if (!tokens.is_object()) return;
        for (const char* name : {"access_token", "id_token", "refresh_token"})
            if (tokens.contains(name) && tokens[name].is_string()) secrets_.push_back(tokens[name]);
    }

    // Every file under the data root, none holding any of the secrets, plain
    // or form-encoded.
    void expect_no_secret_on_disk() {
        // With an empty list the search would pass without having compared anything. No entry may
        // itself be empty either, since find("") succeeds in every file.
        ASSERT_FALSE(secrets_.empty());
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(data_dir())) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const std::string content = file_text(entry.path());
            for (const auto& secret : secrets_) {
                EXPECT_EQ(content.find(secret), std::string::npos) << entry.path() << " holds " << secret;
                // Base64 text changes when form-encoded: "a+b/c=" becomes "a%2Bb%2Fc%3D", which
                // the plain search above would miss in a stored request body.
                EXPECT_EQ(content.find(url::form::encode(secret)), std::string::npos) << entry.path();
            }
        }
        // Guards against a walk that found next to nothing, for example because the data went to
        // another directory.
        EXPECT_GT(files, 1u);
    }

    // The order of these members matters: the directory is made before the driver that uses it,
    // and destroyed after it.
    test_files::TempDir temp_;
    DriverClient driver_;
    std::vector<std::string> secrets_;
};

TEST_F(DriverFlows, AuthorizationCodeWithPkceFromDiscoveryToLogout) {
    // Must come before the authorize step, whose hops are where the cookie values are read below.
    driver_.ok("set_keep_cookie_values", {{"keep", true}});
    auto [project, setup_id] = project_with_setup("pkce",
                                                  {{"client_id", clients::public_pkce},
                                                   {"client_auth", "none"},
                                                   {"pkce", true},
                                                   {"scope", "openid offline_access profile"}},
                                                  "authorization_code");
    EXPECT_EQ(project["config"]["token_endpoint"], provider().token_endpoint());
    Json run = driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}});
    const std::string run_id = run["id"];
    EXPECT_EQ(step_of(run, "configure")["status"], "ok");

    run = send_ok(run_id, "authorize");
    EXPECT_EQ(step_of(run, "authorize")["summary"], "code received");
    // The provider's cookies, kept in memory as asked, never on disk; but
    // the interaction cookies hold the interaction's id, which the
    // addresses show anyway.
    const Json& hops = step_of(run, "authorize")["hops"];
    // The URL and Location of each hop in one text, so that a cookie value which also appears in
    // an address can be told from one that appears only as a cookie.
    std::string addresses;
    for (const auto& hop : hops) addresses += hop["url"].dump() + hop["location"].dump();
    std::size_t cookies = 0;
    for (const auto& hop : hops)
        for (const auto& cookie : hop.value("cookies_set", Json::array())) {
            // Only a string is a kept value; others are neither counted nor remembered, so the
            // count below shows that the setting took effect.
            if (!cookie["value"].is_string()) continue;
            const std::string value = cookie["value"];
            ++cookies;
            // A value of 8 characters or fewer could turn up in a file by chance, so only those of
            // 9 or more are searched for, and only if no address contains them.
            if (value.size() > 8 && addresses.find(value) == std::string::npos) secrets_.push_back(value);
        }
    EXPECT_GT(cookies, 0u) << "the cookie values are kept in memory";
    // The order is needed: userinfo and refresh use what the token step obtained, and logout ends
    // the session. Each pass replaces `run`, so `hops`, which points into the old value, must not
    // be read from here on.
    for (std::string_view key : {"token", "userinfo", "refresh", "logout"}) run = send_ok(run_id, key);
    EXPECT_TRUE(
        run["artifacts"]["logout_redirect_url"].get<std::string>().starts_with(clients::post_logout_redirect_uri));

    // Added just before the search, since the sign-in in the browser needed the password but the
    // driver has no reason to store it.
    secrets_.push_back(provider().password());
    expect_no_secret_on_disk();
    EXPECT_TRUE(fs::exists(data_dir() / "projects.json"));
    EXPECT_EQ(driver_.finish(), 0);
}

TEST_F(DriverFlows, ClientCredentialsWithEachClientAuthentication) {
    // Exactly one of secret and private_key is filled in, and the empty one decides which command
    // stores the credential below. An empty header leaves assertion_header out of the settings
    // altogether.
    struct Case {
        std::string_view client;
        std::string_view auth;
        std::string secret;       // a client secret, or
        std::string private_key;  // a private key
        std::string header;
    };
    const Case cases[] = {
        {clients::client_credentials, "client_secret_basic", std::string(clients::client_credentials_secret), "", ""},
        {clients::post, "client_secret_post", std::string(clients::post_secret), "", ""},
        {clients::basic, "client_secret_basic", std::string(clients::basic_secret), "", ""},
        {clients::private_key_rsa, "private_key_jwt", "", key_text(keys::client_rsa), R"({"alg":"RS256"})"},
    };
    // Each case gets its own project in the same driver, and secrets_ keeps growing, so the single
    // search after the loop covers the credentials and tokens of all four.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        Json settings = {{"client_id", c.client}, {"client_auth", c.auth}};
        if (!c.header.empty()) settings["assertion_header"] = c.header;
        auto [project, setup_id] = project_with_setup(std::string(c.client), settings, "client_credentials");
        if (!c.secret.empty()) {
            Json marked = driver_.ok("set_client_secret", {{"holder", holder(setup_id)}, {"secret", c.secret}});
            EXPECT_TRUE(marked["setups"].back()["has_client_secret"].get<bool>());
            secrets_.push_back(c.secret);
        } else {
            driver_.ok("set_private_key", {{"holder", holder(setup_id)}, {"pem", c.private_key}});
            for (const auto& line : key_lines(c.private_key)) secrets_.push_back(line);
        }
        Json run = driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}});
        run = send_ok(run["id"], "token");
        // The ending is exact, so it also pins that nothing but an access token came back: a
        // summary like "12 ms: access_token, refresh_token" would fail.
        EXPECT_TRUE(step_of(run, "token")["summary"].get<std::string>().ends_with(" ms: access_token"))
            << step_of(run, "token")["summary"];
    }
    expect_no_secret_on_disk();
}

TEST_F(DriverFlows, JwtBearerWithAPrivateKey) {
    auto [project, setup_id] = project_with_setup(
        "s2s",
        {{"client_id", clients::jwt_bearer}, {"client_auth", "none"}, {"assertion_header", R"({"alg":"ES256"})"}},
        "jwt_bearer");
    // ES256 is ECDSA on the P-256 curve, so this key has to match the alg named in the assertion
    // header above.
    const std::string pem = key_text(keys::client_p256);
    for (const auto& line : key_lines(pem)) secrets_.push_back(line);
    driver_.ok("set_private_key", {{"holder", holder(setup_id)}, {"pem", pem}});
    Json run = driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}});
    const std::string run_id = run["id"];
    run = send_ok(run_id, "assertion");
    EXPECT_EQ(step_of(run, "assertion")["summary"], "signed with ES256");
    // The signed assertion is a credential in its own right while it is valid, so it is searched
    // for like the key that signed it.
    secrets_.push_back(run["artifacts"]["assertion"]);
    send_ok(run_id, "token");
    expect_no_secret_on_disk();
}

TEST_F(DriverFlows, AfterARestartEveryRunIsReadOnlyWithItsValuesMasked) {
    auto [project, setup_id] =
        project_with_setup("m2m", {{"client_id", clients::client_credentials}, {"client_auth", "client_secret_basic"}},
                           "client_credentials");
    driver_.ok("set_client_secret", {{"holder", holder(setup_id)}, {"secret", clients::client_credentials_secret}});
    Json run = driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}});
    const std::string run_id = run["id"];
    send_ok(run_id, "token");
    // The first driver has to end before the second starts on the same data root; its clean exit
    // also means that what is read back comes from disk, not from memory.
    ASSERT_EQ(driver_.finish(), 0);

    DriverClient again = start();
    Json back = again.ok("get_run", {{"runId", run_id}});
    EXPECT_EQ(back["live"], false);
    EXPECT_EQ(step_of(back, "token")["status"], "ok");
    const std::string shown = back.dump();
    // secrets_ holds the tokens that send_ok remembered here, not the client secret, which this
    // test never adds.
    for (const auto& secret : secrets_) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    // dump() leaves non-ASCII characters as UTF-8 by default, so the three bullets can be searched
    // for as they are.
    EXPECT_NE(shown.find("\u2022\u2022\u2022"), std::string::npos) << "the tokens show as the mask";
    Json refused = again.call("send_step", {{"runId", run_id}, {"step", "token"}, {"request", nullptr}});
    ASSERT_TRUE(refused.contains("err")) << refused.dump();
    EXPECT_EQ(refused["err"]["code"], "not_live");
    // The project itself goes on: a new run of the setup is live.
    EXPECT_EQ(again.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}})["live"], true);
    EXPECT_EQ(again.finish(), 0);
}

TEST_F(DriverFlows, HundredsOfOverlappingCommandsEachAnswerOnce) {
    auto [project, setup_id] =
        project_with_setup("busy", {{"client_id", clients::client_credentials}, {"client_auth", "client_secret_basic"}},
                           "client_credentials");
    const std::string project_id = project["id"];
    driver_.ok("set_client_secret", {{"holder", holder(setup_id)}, {"secret", clients::client_credentials_secret}});
    std::vector<std::string> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}})["id"]);

    // 400 commands over 5 kinds make 80 of each. As 5 kinds and 4 runs share no factor, each kind
    // reaches each run: the token step goes to run 0 at i = 0, run 1 at 5, run 2 at 10 and run 3
    // at 15, which is 20 sends per run.
    constexpr int commands = 400;
    std::set<int> expected;
    for (int i = 0; i < commands; ++i) {
        expected.insert(i);
        const std::string& run_id = runs[static_cast<std::size_t>(i) % runs.size()];
        switch (i % 5) {
            case 0: driver_.send(i, "send_step", {{"runId", run_id}, {"step", "token"}, {"request", nullptr}}); break;
            case 1: driver_.send(i, "discover_project", {{"id", project_id}, {"url", provider().issuer()}}); break;
            case 2: driver_.send(i, "get_run", {{"runId", run_id}}); break;
            case 3: driver_.send(i, "list_runs", {{"setupId", setup_id}}); break;
            default: driver_.send(i, "list_projects"); break;
        }
    }
    // All commands are sent before the first answer is read here, so they can overlap and answer
    // in any order. insert() reports false for an id seen before, which catches a repeat at once.
    std::set<int> answered;
    for (int i = 0; i < commands; ++i) {
        Json answer = driver_.next();
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        EXPECT_TRUE(answered.insert(answer["id"].get<int>()).second) << "answered twice: " << answer["id"];
    }
    EXPECT_EQ(answered, expected);
    // After 20 overlapping sends to the same run, its token step must still have settled as ok.
    for (const auto& run_id : runs)
        EXPECT_EQ(step_of(driver_.ok("get_run", {{"runId", run_id}}), "token")["status"], "ok");
    EXPECT_EQ(driver_.finish(), 0);
    EXPECT_TRUE(driver_.process().read_lines_to_end().empty()) << "nothing is answered twice";
}

TEST_F(DriverFlows, OneBrowserStepAtATimeAndACancelThatLeavesTheNextStepAlone) {
    // This page never redirects, so a sign-in sent to it stays open until it is cancelled.
    auto pages = testing_http::LoopbackServer::for_browser(
        std::map<std::string, std::string>{{"/hold", "<!doctype html><title>hold</title>"}});
    const Json settings = {
        {"client_id", clients::public_pkce}, {"client_auth", "none"}, {"pkce", true}, {"scope", "openid"}};
    auto [held, held_setup] = project_with_setup("held", settings, "authorization_code");
    Json endpoints = held["config"];
    // Only the first project is pointed at the held page. The second keeps the provider's real
    // endpoint, so its sign-in can complete once the browser is free.
    endpoints["authorization_endpoint"] = pages.url("/hold");
    driver_.ok("update_project_config", {{"id", held["id"]}, {"discoveryUrl", ""}, {"config", endpoints}});
    auto [open, open_setup] = project_with_setup("open", settings, "authorization_code");
    const Json first = driver_.ok("create_run", {{"setupId", held_setup}, {"fromRun", nullptr}});
    const std::string second = driver_.ok("create_run", {{"setupId", open_setup}, {"fromRun", nullptr}})["id"];

    driver_.send("held", "send_step", {{"runId", first["id"]}, {"step", "authorize"}, {"request", nullptr}});
    // Seeing the request proves that the browser is open; sent any earlier, the second step might
    // not be refused.
    ASSERT_TRUE(eventually([&] { return pages.saw_path("/hold"); })) << "the browser never opened the page";
    Json refused = driver_.call("send_step", {{"runId", second}, {"step", "authorize"}, {"request", nullptr}});
    EXPECT_EQ(refused["err"], Json::parse(R"({"code": "browser_unavailable",
        "message": "a browser is already open for a step: finish or cancel it first"})"));

    driver_.send("cancel", "cancel_step");
    // The cancel and the step it ends are separate commands and both answer, in either order. The
    // cancelled step answers with "ok" and a run whose step is marked failed, not with "err".
    auto ended = answers(driver_, 2);
    EXPECT_EQ(ended["cancel"]["ok"], nullptr);
    const Json& stopped = step_of(ended["held"]["ok"], "authorize");
    EXPECT_EQ(stopped["status"], "failed");
    EXPECT_EQ(stopped["summary"], "cancelled");
    const fs::path events = data_dir() / "runs" / held["id"].get<std::string>() /
                            (first["id"].get<std::string>() + ".authorize.events.json");
    ASSERT_TRUE(fs::exists(events)) << "the cancelled step's events are stored";
    EXPECT_FALSE(Json::parse(file_text(events)).empty());

    // The cancel was used up by the step it ended.
    Json signed_in = send_ok(second, "authorize");
    // This is the run refused above: it now signs in, so neither the open browser nor the cancel
    // lingers.
    EXPECT_EQ(step_of(signed_in, "authorize")["summary"], "code received");
    EXPECT_EQ(driver_.finish(), 0);
}

TEST_F(DriverFlows, ARunDeletedWhileItsTokenRequestIsOutFailsTheStepAndLeavesNoFiles) {
    std::string run_id, run_dir;
    auto gone = [&] {
        // Matches by prefix because a run may have several files, such as the run id followed by
        // ".authorize.events.json". run_id and run_dir are captured by reference and filled in
        // further down; until then this must not be called, as an empty run_id is a prefix of
        // every name.
        for (const auto& entry : fs::directory_iterator(run_dir))
            if (entry.path().filename().string().starts_with(run_id)) return false;
        return true;
    };
    // The token endpoint answers only once the run's files are gone: the
    // delete went through while the request was out.
    testing_http::LoopbackServer token_endpoint([&](const std::string&) -> std::optional<std::string> {
        // Only sent, not waited for: its answer is collected below together with the step's.
        driver_.send("delete", "delete_run", {{"runId", run_id}});
        EXPECT_TRUE(eventually(gone));
        // A valid success reply, 43 bytes long, so that the step can fail only because its run is
        // gone and not because of what the endpoint said.
        const std::string body = R"({"access_token":"at","token_type":"Bearer"})";
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    });
    auto [project, setup_id] =
        project_with_setup("gone", {{"client_id", clients::client_credentials}, {"client_auth", "client_secret_post"}},
                           "client_credentials");
    Json endpoints = project["config"];
    endpoints["token_endpoint"] = token_endpoint.url("/token");
    driver_.ok("update_project_config", {{"id", project["id"]}, {"discoveryUrl", ""}, {"config", endpoints}});
    driver_.ok("set_client_secret", {{"holder", holder(setup_id)}, {"secret", "s"}});
    run_id = driver_.ok("create_run", {{"setupId", setup_id}, {"fromRun", nullptr}})["id"];
    run_dir = (data_dir() / "runs" / project["id"].get<std::string>()).string();
    // Shows that the run does have files on disk, without which their absence later would prove
    // nothing.
    ASSERT_FALSE(gone());

    driver_.send("step", "send_step", {{"runId", run_id}, {"step", "token"}, {"request", nullptr}});
    auto ended = answers(driver_, 2);
    EXPECT_EQ(ended["delete"]["ok"], nullptr);
    EXPECT_EQ(ended["step"]["err"], (Json{{"code", "not_found"}, {"message", "no run with id " + run_id}}));
    // Checked again after the step has answered: a late result written back to disk would have
    // brought the files back.
    EXPECT_TRUE(gone()) << "no file of the run is left";
    EXPECT_EQ(driver_.call("get_run", {{"runId", run_id}})["err"]["code"], "not_found");
    EXPECT_EQ(driver_.finish(), 0);
}

}  // namespace
