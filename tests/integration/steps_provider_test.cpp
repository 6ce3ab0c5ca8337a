// Whole runs against the test provider, step by step as the step command
// drives them: prepare, read only the secrets the plan needs, perform without
// any lock, apply. The back channel is real. The browser steps run in
// headless Chromium through the browsing session and the front-channel
// recorder; the many failure cases go through a quicker stand-in session
// that walks the provider's pages with the curl tool and hands back where the
// provider sent the browser, as the browsing session would; its hops are what
// curl requested.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "browser/recorder.hpp"
#include "browser/session.hpp"
#include "curl_session.hpp"
#include "json/codec.hpp"
#include "loopback_server.hpp"
#include "model/clock.hpp"
#include "protocol/discovery.hpp"
#include "protocol/redirect.hpp"
#include "protocol/values.hpp"
#include "provider_test.hpp"
#include "steps/apply.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "steps/perform.hpp"
#include "steps/prepare.hpp"
#include "temp_dir.hpp"
#include "url/form.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace asio = boost::asio;
namespace clients = testing_support::provider_clients;
namespace keys = testing_support::provider_keys;
using model::ClientAuth;
using model::StepKey;
using model::StepStatus;
using model::WorkflowId;

std::string key_text(std::string_view file) { return testing_support::ProviderProcess::key_text(file); }

// ------------------------------------------------- the stand-in browser

// The first double-quoted text after `marker` in `html` that ends with
// `ending`; empty when there is none.
std::string quoted_after(const std::string& html, const std::string& marker, const std::string& ending = "") {
    // The marker has to stand right before the opening quote. A value with the wrong ending is
    // skipped and the search goes on from where that value began: with the marker "action=" and
    // the ending "/session/end/confirm", a form whose action is "/other" is passed over. An empty
    // ending accepts the first value found.
    for (auto at = html.find(marker + "\""); at != std::string::npos; at = html.find(marker + "\"", at)) {
        at += marker.size() + 1;
        // With no closing quote, find() gives npos; npos minus at is still more than what remains,
        // so substr takes the rest of the text.
        auto text = html.substr(at, html.find('"', at) - at);
        if (text.ends_with(ending)) return text;
    }
    return "";
}

// curl with a cookie jar of its own, walking the provider's pages the way
// the browser does when the provider submits them by itself.
class CurlBrowser {
public:
    // An empty caught means the walk stopped on a page that led nowhere. The hops are in the order
    // they were requested; the caught address is not among them, because no request was made for
    // it.
    struct Visit {
        std::optional<std::string> caught;
        std::vector<model::Hop> hops;
    };

    // Until the provider sends the browser to `redirect_uri` (that request
    // is caught, not made) or shows a page that leads nowhere.
    Visit visit(const std::string& url, const std::string& redirect_uri, const std::string& password) {
        Visit visit;
        std::string method = "GET", address = url;
        std::vector<std::string> form;
        // Each pass makes at most one request, and a new address is only compared with the
        // redirect URI at the top of the next pass. So the redirect back has to come after 11
        // requests at the latest; one handed out by the 12th would end as a failure.
        for (int hops = 0; hops < 12; ++hops) {
            // The check comes before the request, so nothing has to listen on the redirect URI. It
            // also catches a start address that is already the redirect URI.
            if (protocol::redirect::is_request_to(address, redirect_uri)) {
                visit.caught = address;
                return visit;
            }
            testing_support::CurlPage page = request(method, address, form);
            model::Hop hop;
            hop.kind = "Document";
            hop.method = method;
            hop.url = address;
            // Without a usable status the hop is still recorded, with its status left unset
            // instead of 0.
            if (page.status > 0) hop.status = static_cast<std::uint16_t>(page.status);
            if (!page.location.empty()) hop.location = page.location;
            visit.hops.push_back(hop);

            // Method and form are reset after every answer, so a redirect that follows a POST is
            // fetched with GET and the password is not sent along to the next address. The
            // branches below set them again where a page needs a POST.
            method = "GET";
            form.clear();
            // A location wins over the body: the page of a redirect is not searched for forms.
            if (!page.location.empty()) {
                address = page.location;
                continue;
            }
            // A page that submits itself: the login, the consent, the logout confirmation.
            if (page.body.find("id=\"login\"") != std::string::npos) {
                method = "POST";
                // The target is built from the page's own address, not read from the form:
                // ".../abc" becomes ".../abc/login". This holds only while that address has no
                // query, since the text is put at its very end.
                address = address + "/login";
                form = {"login=" + std::string(testing_support::provider_login), "password=" + password};
            } else if (page.body.find("id=\"consent\"") != std::string::npos) {
                method = "POST";
                // The form stays empty here; request() still sends a POST because it goes by the
                // method and not by the fields.
                address = address + "/confirm";
            } else if (auto confirm = quoted_after(page.body, "action=", "/session/end/confirm"); !confirm.empty()) {
                // The action is taken from the page as the whole address. The xsrf value has to
                // come from this same page and goes back with the cookies of this session;
                // "logout=yes" is the user's consent to being logged out.
                method = "POST";
                address = confirm;
                form = {"xsrf=" + quoted_after(page.body, "name=\"xsrf\" value="), "logout=yes"};
            } else {
                return visit;  // nothing more happens: the user closes the browser
            }
        }
        // ADD_FAILURE marks the test as failed but does not stop it. The visit returned has
        // nothing caught, so the step goes on as if the browser had been closed.
        ADD_FAILURE() << "the provider's pages went on and on";
        return visit;
    }

private:
    testing_support::CurlPage request(const std::string& method, const std::string& url,
                                      const std::vector<std::string>& form) {
        std::vector<std::string> args;
        // curl turns to POST once it is given data, so the empty value makes a POST even of a form
        // without fields, such as the consent. Without it that request would go out as a GET.
        if (method == "POST") args.insert(args.end(), {"--data", ""});
        // The part after the first "=" is encoded by curl, so callers pass plain text: a password
        // with "&" or "+" in it arrives unchanged.
        for (const auto& field : form) args.insert(args.end(), {"--data-urlencode", field});
        args.push_back(url);
        return curl_.request(args);
    }

    // Lives as long as the browser object, so cookies set while signing in at Authorize are still
    // there when Logout visits the provider.
    testing_support::CurlSession curl_{"quorvelle-steps-jar-"};
};

// ------------------------------------------------- the step command

struct Secrets {
    // What a test has to offer, not what gets used: send() passes on a secret only when the plan
    // asks for it. Leaving one empty is allowed even if the plan needs it, and it is then up to
    // the step to fail.
    std::optional<std::string> client_secret;
    std::optional<std::string> private_key;
};

// Sends one step at a time and keeps what has to last between steps: the browser's cookies, the
// hops of the latest visit and the cancel sender. The browse and front-channel functions set up
// here hold a pointer to this object, so it must stay where it was built and not be copied or
// moved.
class StepDriver {
public:
    // The browser steps in headless Chromium: the program's own browsing
    // session and recorder, profiles in a directory of the test's.
    void use_chromium() {
        real_browser_ = true;
        services_.browse = [this](std::filesystem::path browser, std::string url, std::string redirect_uri,
                                  browser::CancelReceiver cancel, std::int64_t started_at, bool keep) {
            browser::BrowseOptions options;
            options.browser.temp_dir = profiles_.path();
            options.catch_pause = std::chrono::milliseconds(100);
            return browser::browse(std::move(browser), std::move(url), std::move(redirect_uri), std::move(cancel),
                                   started_at, keep, options);
        };
        // Session and recorder are swapped together. The front channel set up by the constructor
        // hands out last_hops_, which is filled only by the curl walk and would say nothing about
        // a visit in Chromium.
        services_.front_channel = browser::front_channel;
    }
    // Any entry in the directory counts, whatever browser run it came from.
    bool profiles_left() const { return !std::filesystem::is_empty(profiles_.path()); }

    // The curl walk is the default, and use_chromium() replaces it. The password is read through
    // the object at each visit, and blocking work gets the executor of the driver's own thread
    // pool.
    explicit StepDriver(std::string password) : password_(std::move(password)) {
        services_.blocking = pool_.get_executor();
        services_.browse = [this](std::filesystem::path, std::string url, std::string redirect_uri,
                                  browser::CancelReceiver, std::int64_t started_at,
                                  bool) -> asio::awaitable<browser::Outcome> {
            auto visit = browser_.visit(url, redirect_uri, password_);
            // The hops are put aside for the front-channel function below, which ignores its
            // arguments and returns those of the latest visit. It therefore has to be asked after
            // the browse of the same step and before the next one.
            last_hops_ = visit.hops;
            browser::Browsed browsed;
            browsed.session_id = "curl";
            browsed.redirect_uri = redirect_uri;
            // A caught address is the provider's redirect back; anything else is reported as the
            // user closing the browser, which is also how a logout without a redirect back ends.
            browsed.end = visit.caught ? browser::Ended::caught(*visit.caught) : browser::Ended::closed();
            browsed.started_at = started_at;
            co_return browsed;
        };
        services_.front_channel = [this](auto&&...) { return last_hops_; };
    }

    // As the step command does it; an error of preparing is the command's.
    error::AppResult<error::Unit> send(model::Run& run, StepKey key, const Secrets& secrets = {}) {
        // A step that cannot be prepared ends here: nothing is sent and nothing is applied to the
        // run. needed() then still tells about the plan before.
        auto plan = steps::prepare(run, key, std::nullopt);
        if (!plan) return error::fail(plan.error());
        // Has to be read before the plan is moved into perform() below.
        needed_ = {plan->needs_client_secret(), plan->needs_private_key()};

        steps::Means means;
        // The run's times are in milliseconds, the credentials' in seconds: 1700000000123 becomes
        // 1700000000.
        means.started_at = model::now_ms();
        means.credentials.config = run.config;
        means.credentials.now = means.started_at / 1000;
        // A secret that is needed but not given is no error here. It is left unset and perform()
        // goes ahead without it, which is how a test gets the step's own failure for a missing
        // key.
        if (needed_.first && secrets.client_secret)
            means.credentials.client_secret = crypto::SecretString(*secrets.client_secret);
        if (needed_.second && secrets.private_key)
            means.credentials.private_key = crypto::SecretString(*secrets.private_key);
        if (std::holds_alternative<steps::Plan::Browse>(plan->value)) {
            // The curl session ignores this path; only the Chromium session opens the program it
            // names.
            means.browser = real_browser_ ? QUORVELLE_CHROMIUM : "/usr/bin/chromium";
            auto [signal, receiver] = async::make_oneshot<error::Unit>();
            // Kept in a member because a local sender would be destroyed at the end of this block,
            // before perform() runs with the receiver. The next browser step replaces it.
            cancel_ = std::move(signal);
            means.cancel = std::move(receiver);
        }

        std::optional<steps::Done> done;
        // The coroutine runs on the calling thread inside io.run(), which returns once no work is
        // left. The lambda refers to plan, means and done by reference, which holds because these
        // locals outlive that call.
        asio::io_context io;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto performing = steps::perform(std::move(*plan), std::move(means), services_);
                done = co_await std::move(performing);
            },
            [](std::exception_ptr fault) {
                // Thrown again out of io.run(), so that an exception in the step fails the test
                // with its own message instead of being dropped with the coroutine.
                if (fault) std::rethrow_exception(fault);
            });
        io.run();
        EXPECT_TRUE(done);
        // perform() got only the plan, the means and the services, never the run, so this is where
        // the outcome reaches it. The result says whether it could be applied, not whether the
        // step went well: a step that ended as Failed still gives a value.
        return steps::apply(run, key, std::move(*done), false, model::now_ms());
    }

    // The secrets the last plan asked for: client secret, private key.
    std::pair<bool, bool> needed() const { return needed_; }

private:
    std::string password_;
    CurlBrowser browser_;
    asio::thread_pool pool_{2};
    // Declared after the pool, so that it is destroyed first: the executor in it must not outlive
    // the pool it belongs to.
    steps::Services services_;
    std::vector<model::Hop> last_hops_;
    std::pair<bool, bool> needed_;
    std::optional<async::OneshotSender<error::Unit>> cancel_;  // the browser slot's end
    bool real_browser_ = false;
    test_files::TempDir profiles_;
};

// ------------------------------------------------- runs

class StepsProviderTest : public testing_support::SignInProviderTest {
protected:
    // gtest builds a new fixture for each test, so no test sees the cookies, hops or browser
    // profiles of another. Cases looped over within one test do share the driver.
    StepsProviderTest() : driver_(provider().password()) {}

    static model::Run new_run(WorkflowId workflow, std::string_view client_id, ClientAuth auth) {
        model::Run run;
        run.id = "run1";
        run.workflow = workflow;
        run.steps = workflows::new_steps(workflow);
        run.values = protocol::values::new_values();
        run.config.client.client_id = std::string(client_id);
        run.config.client.client_auth = auth;
        run.config.client.redirect_uri = std::string(clients::redirect_uri);
        run.config.client.post_logout_redirect_uri = std::string(clients::post_logout_redirect_uri);
        run.live = true;
        // Comes last, as it judges the configuration set above. With no endpoints known yet, the
        // Configure step is left at Pending until discover() has run.
        steps::outcomes::configure_status(run);
        return run;
    }

    // What the discovery command does for a run.
    static void discover(model::Run& run, const std::string& input) {
        // A failed ASSERT in this helper returns from the helper alone, and the calling test goes
        // on.
        auto well_known = protocol::discovery::well_known_url(input);
        ASSERT_TRUE(well_known) << well_known.error();
        auto request = protocol::discovery::request_for(*well_known);
        auto client = steps::backchannel::http_client();
        ASSERT_TRUE(client) << client.error();
        const auto now = model::now_ms();
        auto answer = steps::backchannel::send(*client, request, protocol::discovery::hop_kind,
                                               steps::backchannel::Credentials::none(now / 1000), now);
        // The answer is handed over whether or not the fetch worked. A 404 or a refused connection
        // becomes a Failed Configure step while applied still holds a value, so tests of a failing
        // discovery can use this helper too.
        auto applied = steps::outcomes::apply_discovery(run, input, request, std::move(answer), model::now_ms());
        ASSERT_TRUE(applied) << applied.error().message;
    }

    static const model::Step& step(const model::Run& run, StepKey key) {
        // The key has to be one of the run's workflow. The reference looks into the run itself, so
        // it shows what a later send of the same step has changed.
        return *std::find_if(run.steps.begin(), run.steps.end(), [&](const auto& s) { return s.key == key; });
    }

    // Asks for more than a successful send(): the step must also end as Ok. Tests that expect a
    // Failed step call driver_.send() themselves and look at the step.
    void send_ok(model::Run& run, StepKey key, const Secrets& secrets = {}) {
        auto sent = driver_.send(run, key, secrets);
        ASSERT_TRUE(sent) << sent.error().message;
        const auto& done = step(run, key);
        EXPECT_EQ(done.status, StepStatus::Ok) << done.summary << " / " << done.error.value_or("") << "\n"
                                               << json::to_pretty(done.checks);
    }

    static std::vector<std::string> hop_kinds(const model::Step& step) {
        std::vector<std::string> kinds;
        for (const auto& hop : step.hops) kinds.push_back(hop.kind);
        return kinds;
    }

    // Gives "name: detail" for checks with the status Fail only, so comparing the whole list also
    // proves that no other check failed.
    static std::vector<std::string> failing_checks(const model::Step& step) {
        std::vector<std::string> names;
        for (const auto& check : step.checks)
            if (check.status == model::CheckStatus::Fail) names.push_back(check.name + ": " + check.detail);
        return names;
    }

    // A code-flow run of `client` whose endpoints came from discovery.
    model::Run signed_in(std::string scope, std::string_view client = clients::public_pkce) {
        // Nobody is signed in yet when this returns: the run is only configured, and Authorize
        // still has to be sent. Tests change the endpoints afterwards, since discovery would
        // overwrite what was set before it.
        auto run = new_run(WorkflowId::AuthorizationCode, client, ClientAuth::None);
        run.config.client.scope = std::move(scope);
        run.options.pkce = true;
        discover(run, provider().issuer());
        return run;
    }

    StepDriver driver_;
};

TEST_F(StepsProviderTest, ClientCredentialsWithEachClientAuthentication) {
    struct Case {
        std::string_view client;
        ClientAuth auth;
        Secrets secrets;
        std::string header;
        std::pair<bool, bool> needed;
    };
    // Two clients prove themselves with a secret and three with a signed assertion. Where the
    // other kind is filled in as well, as "unused key" or "unused secret", the plan must still ask
    // only for the kind the method uses.
    const Case cases[] = {
        {clients::client_credentials,
         ClientAuth::ClientSecretBasic,
         {std::string(clients::client_credentials_secret), "unused key"},
         "",
         {true, false}},
        {clients::post,
         ClientAuth::ClientSecretPost,
         {std::string(clients::post_secret), std::nullopt},
         "",
         {true, false}},
        {clients::private_key_rsa,
         ClientAuth::PrivateKeyJwt,
         {"unused secret", key_text(keys::client_rsa)},
         R"({"alg":"RS256"})",
         {false, true}},
        {clients::private_key_p256,
         ClientAuth::PrivateKeyJwt,
         {std::nullopt, key_text(keys::client_p256)},
         R"({"alg":"ES256"})",
         {false, true}},
        {clients::private_key_ed25519,
         ClientAuth::PrivateKeyJwt,
         {std::nullopt, key_text(keys::client_ed25519)},
         R"({"alg":"EdDSA"})",
         {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + c.header);
        auto run = new_run(WorkflowId::ClientCredentials, c.client, c.auth);
        run.config.client.assertion_header = c.header;
        EXPECT_EQ(step(run, StepKey::Configure).status, StepStatus::Pending);

        // The slash tells what was typed from what was learned: discovery_url keeps it, while the
        // issuer taken from the provider's document has none.
        discover(run, provider().issuer() + "/");
        const auto& configure = step(run, StepKey::Configure);
        EXPECT_EQ(configure.status, StepStatus::Ok) << configure.error.value_or("");
        EXPECT_EQ(configure.summary, "well-known fetched");
        EXPECT_EQ(run.discovery_url, provider().issuer() + "/");
        EXPECT_EQ(run.config.endpoints.token_endpoint, provider().token_endpoint());
        EXPECT_EQ(run.config.endpoints.issuer, provider().issuer());

        send_ok(run, StepKey::Token, c.secrets);
        EXPECT_EQ(driver_.needed(), c.needed);
        const auto& token = step(run, StepKey::Token);
        // The time varies, so only both ends of a text like "200 in 12 ms: access_token" are
        // compared.
        EXPECT_TRUE(token.summary.starts_with("200 in ")) << token.summary;
        EXPECT_TRUE(token.summary.ends_with(" ms: access_token")) << token.summary;
        // Without an ID token there is nothing to check, and so no key set is fetched either:
        // "token" is the only hop.
        EXPECT_TRUE(token.checks.empty());
        EXPECT_EQ(hop_kinds(token), std::vector<std::string>{"token"});
        ASSERT_TRUE(run.artifacts.tokens);
        EXPECT_TRUE((*run.artifacts.tokens)["access_token"].is_string());
        // Nothing recorded holds a secret that was filled in.
        const auto recorded = json::to_compact(token);
        // Both spellings are looked for, since a secret sent in a form body would be recorded in
        // its encoded form.
        for (const auto& secret : {c.secrets.client_secret, c.secrets.private_key}) {
            if (!secret) continue;
            EXPECT_EQ(recorded.find(*secret), std::string::npos);
            EXPECT_EQ(recorded.find(url::form::encode(*secret)), std::string::npos);
        }
        // JSON writes a line break as an escape, so a key of several lines would not be found by
        // its raw text above. These words stand on one line and would show up.
        EXPECT_EQ(recorded.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST_F(StepsProviderTest, JwtBearerWithEachAssertionAlgorithm) {
    const std::pair<const char*, std::string_view> cases[] = {
        {R"({"alg":"RS256"})", keys::client_rsa},
        {R"({"alg":"ES256","typ":"JWT"})", keys::client_p256},
        {R"({"alg":"EdDSA"})", keys::client_ed25519},
    };
    for (const auto& [header, key] : cases) {
        SCOPED_TRACE(header);
        auto run = new_run(WorkflowId::JwtBearer, clients::jwt_bearer, ClientAuth::None);
        run.config.client.assertion_header = header;
        // Here the input is the full discovery address; other tests give the issuer with or
        // without a slash.
        discover(run, provider().discovery_url());
        EXPECT_EQ(step(run, StepKey::Configure).status, StepStatus::Ok);

        // Sent too early on purpose: there is no assertion in the run yet, so the send is refused
        // with an error instead of the step failing.
        auto waiting = driver_.send(run, StepKey::Token);
        ASSERT_FALSE(waiting);
        EXPECT_EQ(waiting.error(), error::AppError::invalid("waits for the assertion from step 2"));

        send_ok(run, StepKey::Assertion, {"unused", key_text(key)});
        // The key is needed to sign and not again: the Token step below sends the finished
        // assertion and asks for no secret. The extra parentheses keep the macro from splitting
        // the pair at its comma.
        EXPECT_EQ(driver_.needed(), (std::pair{false, true}));
        const std::string alg = nlohmann::json::parse(header)["alg"];
        EXPECT_EQ(step(run, StepKey::Assertion).summary, "signed with " + alg);
        ASSERT_TRUE(run.artifacts.assertion);

        send_ok(run, StepKey::Token);
        EXPECT_EQ(driver_.needed(), (std::pair{false, false}));
        const auto& token = step(run, StepKey::Token);
        EXPECT_TRUE(token.summary.ends_with(" ms: access_token")) << token.summary;
        EXPECT_TRUE(token.checks.empty()) << json::to_pretty(token.checks);
    }
}

TEST_F(StepsProviderTest, AnUnsignedAssertionIsTheStepsFailure) {
    auto run = new_run(WorkflowId::JwtBearer, clients::jwt_bearer, ClientAuth::None);
    discover(run, provider().issuer());
    auto sent = driver_.send(run, StepKey::Assertion);
    // The send itself succeeds. A missing key is recorded on the step, unlike a missing earlier
    // step, which is the command's error.
    ASSERT_TRUE(sent);
    const auto& assertion = step(run, StepKey::Assertion);
    EXPECT_EQ(assertion.status, StepStatus::Failed);
    EXPECT_EQ(assertion.summary, "not signed");
    EXPECT_EQ(assertion.error, steps::backchannel::private_key_missing);
}

// The sends build on each other and cannot change places: Token exchanges the code from Authorize,
// Userinfo uses the access token and is compared with the ID token's sub, and Refresh needs the
// refresh token.
TEST_F(StepsProviderTest, TheWholeCodeFlow) {
    struct Case {
        std::string_view client;
        ClientAuth auth;
        Secrets secrets;
        bool chromium;
    };
    const Case cases[] = {
        {clients::public_pkce, ClientAuth::None, {}, true},
        {clients::basic, ClientAuth::ClientSecretBasic, {std::string(clients::basic_secret), std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.client) + (c.chromium ? " in Chromium" : " through curl"));
        if (c.chromium) driver_.use_chromium();
        auto run = signed_in("openid offline_access profile", c.client);
        // signed_in() sets no client authentication, so the case's own is put in before the first
        // send.
        run.config.client.client_auth = c.auth;
        EXPECT_EQ(step(run, StepKey::Configure).status, StepStatus::Ok);

        send_ok(run, StepKey::Authorize);
        const auto& authorize = step(run, StepKey::Authorize);
        EXPECT_EQ(authorize.summary, "code received");
        // The whole list is compared, so an additional check or another order fails as well.
        EXPECT_EQ(authorize.checks,
                  (std::vector<model::Check>{
                      model::Check::of("state matches", true, ""),
                      model::Check::of("iss in the redirect is the issuer (RFC 9207)", true, provider().issuer())}));
        EXPECT_FALSE(authorize.hops.empty());
        ASSERT_TRUE(run.artifacts.code);
        EXPECT_TRUE(protocol::redirect::is_request_to(*run.artifacts.redirect_url, clients::redirect_uri));

        // Drawing a new nonce after signing in does not fail a provider that
        // sent the one the sign-in carried.
        ASSERT_TRUE(protocol::values::regenerate(run.values, "nonce"));
        send_ok(run, StepKey::Token, c.secrets);
        const auto& token = step(run, StepKey::Token);
        EXPECT_TRUE(token.summary.ends_with(" ms: access_token, id_token, refresh_token")) << token.summary;
        std::vector<std::string> names;
        for (const auto& check : token.checks) names.push_back(check.name);
        EXPECT_EQ(names, (std::vector<std::string>{"ID token signature", "iss is the issuer", "aud contains the client",
                                                   "exp is in the future", "iat is not in the future", "nonce matches",
                                                   "at_hash matches the access token"}));
        // The key set is fetched after the token answer, because the ID token's signature is
        // checked against it.
        EXPECT_EQ(hop_kinds(token), (std::vector<std::string>{"token", "keys"}));
        ASSERT_TRUE(run.artifacts.id_token_claims);
        EXPECT_EQ((*run.artifacts.id_token_claims)["sub"], testing_support::provider_login);

        send_ok(run, StepKey::Userinfo);
        const auto& userinfo = step(run, StepKey::Userinfo);
        EXPECT_EQ(userinfo.checks, std::vector<model::Check>{model::Check::of("sub is the ID token's sub", true, "")});
        EXPECT_TRUE(userinfo.summary.ends_with(" claims")) << userinfo.summary;
        ASSERT_TRUE(run.artifacts.userinfo);

        // A copy, because Refresh puts new tokens into the run and the old value is compared with
        // them below.
        const std::string first_access = (*run.artifacts.tokens)["access_token"];
        send_ok(run, StepKey::Refresh, c.secrets);
        const auto& refresh = step(run, StepKey::Refresh);
        EXPECT_TRUE(refresh.summary.starts_with("200 in ")) << refresh.summary;
        for (const auto& check : refresh.checks) EXPECT_NE(check.name, "nonce matches");
        EXPECT_TRUE((*run.artifacts.tokens)["refresh_token"].is_string());
        EXPECT_NE((*run.artifacts.tokens)["access_token"], first_access);

        send_ok(run, StepKey::Logout);
        const auto& logout = step(run, StepKey::Logout);
        EXPECT_EQ(logout.summary, "logged out: the provider sent the browser back");
        EXPECT_EQ(logout.checks, std::vector<model::Check>{model::Check::of("state matches", true, "")});
        ASSERT_TRUE(run.artifacts.logout_redirect_url);
        // Only the beginning is compared, as the provider adds the state to the address.
        EXPECT_TRUE(run.artifacts.logout_redirect_url->starts_with(std::string(clients::post_logout_redirect_uri)));
        if (c.chromium) {
            EXPECT_FALSE(driver_.profiles_left()) << "every browser profile is removed";
            EXPECT_TRUE(std::any_of(authorize.hops.begin(), authorize.hops.end(),
                                    [](const model::Hop& hop) { return hop.status == 303 && hop.location; }))
                << "the provider's redirects are on record: " << json::to_pretty(authorize.hops);
        }
    }
}

TEST_F(StepsProviderTest, ALogoutWithoutRedirectBackEndsOnTheProvidersPage) {
    auto run = signed_in("openid");
    // Cleared before any step is sent, so the logout request asks for no way back and the visit
    // ends on the provider's page. The step must still be Ok.
    run.config.client.post_logout_redirect_uri.clear();
    send_ok(run, StepKey::Authorize);
    send_ok(run, StepKey::Token);
    send_ok(run, StepKey::Logout);
    const auto& logout = step(run, StepKey::Logout);
    EXPECT_EQ(logout.summary, "the provider answered; no redirect back was asked for");
    EXPECT_EQ(run.artifacts.logout_redirect_url, std::nullopt);
}

TEST_F(StepsProviderTest, ARefreshIsBlockedWithoutOfflineAccess) {
    auto run = signed_in("openid profile");
    send_ok(run, StepKey::Authorize);
    send_ok(run, StepKey::Token);
    EXPECT_FALSE((*run.artifacts.tokens).contains("refresh_token"));
    auto refresh = driver_.send(run, StepKey::Refresh);
    ASSERT_FALSE(refresh);
    EXPECT_EQ(refresh.error(), error::AppError::invalid("the provider gave no refresh token: its client may not be "
                                                        "allowed one, or the offline_access scope is needed"));
    // The refused send left the step as it was: Pending, not Failed.
    EXPECT_EQ(step(run, StepKey::Refresh).status, StepStatus::Pending);
}

TEST_F(StepsProviderTest, ABlankKeySetAddressLeavesTheSignatureUnchecked) {
    auto run = signed_in("openid");
    // Spaces count as no address at all. The signature check then fails without a request, which
    // is why "token" is the only hop below.
    run.config.endpoints.jwks_uri = "  ";
    send_ok(run, StepKey::Authorize);
    ASSERT_TRUE(driver_.send(run, StepKey::Token));
    const auto& token = step(run, StepKey::Token);
    EXPECT_EQ(token.status, StepStatus::Failed);
    EXPECT_TRUE(token.summary.ends_with(" ms: access_token, id_token; 1 ID token check failed")) << token.summary;
    EXPECT_EQ(
        failing_checks(token),
        std::vector<std::string>{"ID token signature: no jwks_uri is configured, so the signature cannot be checked"});
    EXPECT_EQ(hop_kinds(token), std::vector<std::string>{"token"});
    // The claims are kept for the steps that need them.
    ASSERT_TRUE(run.artifacts.id_token_claims);
    // A failed check does not take the tokens away, so the steps after it can still be sent.
    send_ok(run, StepKey::Userinfo);
}

TEST_F(StepsProviderTest, AKeySetThatAnswers404IsOnRecord) {
    auto run = signed_in("openid");
    run.config.endpoints.jwks_uri = provider().issuer() + "/no-such-keys";
    send_ok(run, StepKey::Authorize);
    ASSERT_TRUE(driver_.send(run, StepKey::Token));
    const auto& token = step(run, StepKey::Token);
    EXPECT_EQ(token.status, StepStatus::Failed);
    EXPECT_EQ(
        failing_checks(token),
        std::vector<std::string>{"ID token signature: the provider's key set could not be fetched: it answered 404"});
    // Unlike with a blank address, a request was made here, so its hop is recorded along with the
    // 404.
    EXPECT_EQ(hop_kinds(token), (std::vector<std::string>{"token", "keys"}));
    EXPECT_EQ(token.hops[1].status, 404);
}

TEST_F(StepsProviderTest, ARefusedCodeExchangeIsTheProvidersError) {
    auto run = signed_in("openid");
    send_ok(run, StepKey::Authorize);
    send_ok(run, StepKey::Token);
    // The code was used: the provider refuses it now, and its error answer
    // names no ID token, so no key set is fetched.
    ASSERT_TRUE(driver_.send(run, StepKey::Token));
    const auto& again = step(run, StepKey::Token);
    EXPECT_EQ(again.status, StepStatus::Failed);
    EXPECT_EQ(again.summary, "400 from the token endpoint");
    EXPECT_TRUE(again.error->starts_with("400 invalid_grant")) << *again.error;
    // Sending the step again replaces its record: the hops of the first, successful exchange are
    // gone.
    EXPECT_EQ(hop_kinds(again), std::vector<std::string>{"token"});
}

TEST_F(StepsProviderTest, AnIssuerWithATrailingSlashFailsTheIssuerChecks) {
    auto run = signed_in("openid");
    // Issuers are compared character by character, so the slash alone is enough to fail the check
    // in the redirect and the one in the ID token.
    run.config.endpoints.issuer = provider().issuer() + "/";
    ASSERT_TRUE(driver_.send(run, StepKey::Authorize));
    const auto& authorize = step(run, StepKey::Authorize);
    EXPECT_EQ(authorize.status, StepStatus::Failed);
    EXPECT_EQ(authorize.summary, "code received, but a check failed: iss in the redirect is the issuer (RFC 9207)");
    // A failed check is told in the summary and the checks; error stays empty because the provider
    // answered properly. The code is kept, so Token can still be sent.
    EXPECT_EQ(authorize.error, std::nullopt);
    ASSERT_TRUE(run.artifacts.code);

    ASSERT_TRUE(driver_.send(run, StepKey::Token));
    const auto& token = step(run, StepKey::Token);
    EXPECT_EQ(token.status, StepStatus::Failed);
    EXPECT_TRUE(token.summary.ends_with("; 1 ID token check failed")) << token.summary;
    // The detail shows the issuer the provider sent, without the slash.
    EXPECT_EQ(failing_checks(token), std::vector<std::string>{"iss is the issuer: " + provider().issuer()});
}

TEST_F(StepsProviderTest, ADiscoveryAddressThatAnswers404) {
    auto run = new_run(WorkflowId::ClientCredentials, clients::client_credentials, ClientAuth::ClientSecretBasic);
    discover(run, provider().issuer() + "/nowhere");
    const auto& configure = step(run, StepKey::Configure);
    EXPECT_EQ(configure.status, StepStatus::Failed);
    EXPECT_EQ(configure.summary, "discovery failed");
    EXPECT_TRUE(configure.error->starts_with("the provider answered 404")) << *configure.error;
    ASSERT_TRUE(configure.response);
    EXPECT_EQ(configure.response->status, 404);
    // The provider did answer, so hop and response are kept, while the endpoints stay empty and
    // the address typed in is remembered.
    EXPECT_EQ(configure.hops.size(), 1u);
    EXPECT_EQ(run.config.endpoints.token_endpoint, "");
    EXPECT_EQ(run.discovery_url, provider().issuer() + "/nowhere");
}

TEST_F(StepsProviderTest, AProviderThatIsDown) {
    const std::string down = "http://127.0.0.1:" + std::to_string(testing_http::closed_port());
    auto run = new_run(WorkflowId::ClientCredentials, clients::client_credentials, ClientAuth::ClientSecretBasic);
    discover(run, down);
    const auto& configure = step(run, StepKey::Configure);
    EXPECT_EQ(configure.status, StepStatus::Failed);
    EXPECT_EQ(configure.summary, "discovery failed");
    EXPECT_TRUE(configure.error->starts_with("could not connect (")) << *configure.error;
    EXPECT_FALSE(configure.response);
    // No answer came back, so there is neither a hop nor a response, in contrast to a 404.
    EXPECT_TRUE(configure.hops.empty());

    // Discovery failed and filled in nothing, so the endpoint is set by hand to let the Token step
    // reach the closed port itself.
    run.config.endpoints.token_endpoint = down + "/token";
    auto sent = driver_.send(run, StepKey::Token, {std::string(clients::client_credentials_secret), std::nullopt});
    ASSERT_TRUE(sent);
    const auto& token = step(run, StepKey::Token);
    EXPECT_EQ(token.status, StepStatus::Failed);
    EXPECT_EQ(token.summary, "not sent");
    EXPECT_TRUE(token.error->starts_with("could not connect (")) << *token.error;
    EXPECT_TRUE(token.hops.empty());
    EXPECT_FALSE(token.response);
}

}  // namespace
