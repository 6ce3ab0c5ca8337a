// The outcomes of the browser steps: the sign-in and the logout, by how the
// browsing session ended, with the hops the recorder made of its events.

#include <gtest/gtest.h>

#include "run_fixture.hpp"
#include "step_fixture.hpp"
#include "steps/apply.hpp"

namespace {

using browser::Ended;
using model::Param;
using model::StepKey;
using model::StepStatus;
using model::WorkflowId;
using steps::Done;
using test_steps::checks_of;

constexpr std::int64_t now_ms = 1'700'000'000'000;
const std::string redirect_uri = "http://127.0.0.1:8400/callback";

// Builds an equal request on each call, so a test can compare step.request with a fresh one
// instead of keeping the original. The order of the parameters matters: the test without a state
// removes the second one by position, so state must stay at index 1.
model::HttpRequest authorize_request(std::string state = "the-state") {
    return model::HttpRequest{"GET",
                              "https://idp.test/authorize",
                              {},
                              {Param::make("response_type", "code"), Param::make("state", std::move(state)),
                               Param::make("redirect_uri", redirect_uri)}};
}

// An empty status stands for a request that got no answer, and a kind other than "Document" for a
// request that is not a page. The logout tests depend on both differences.
model::Hop document(std::optional<std::uint16_t> status, std::string kind = "Document") {
    model::Hop hop;
    hop.kind = std::move(kind);
    hop.method = "GET";
    hop.url = "https://idp.test/page";
    hop.status = status;
    return hop;
}

// Puts the result of a browser step together by hand, with no browser or recorder involved. The
// hops go in beside the session instead of being derived from its events, so a case can pair an
// ending with whatever hops it needs. The session's redirect URI is the sign-in one even when the
// kind is Logout.
Done browsed(model::HttpRequest request, Ended end, steps::StepKind kind, std::vector<model::Hop> hops = {},
             std::uint64_t lost = 0) {
    browser::Browsed session;
    session.session_id = "S1";
    session.redirect_uri = redirect_uri;
    session.end = std::move(end);
    session.lost_events = lost;
    session.started_at = now_ms - 5'000;
    return Done{Done::Browse{std::move(request), std::move(session), kind, std::move(hops)}};
}

Done sign_in(Ended end, std::vector<model::Hop> hops = {}, std::uint64_t lost = 0) {
    return browsed(authorize_request(), std::move(end), steps::StepKind::SignIn, std::move(hops), lost);
}

// A run that had signed in before, so that what a new attempt clears shows.
model::Run earlier_sign_in() {
    // A new sign-in must replace or clear redirect_url and code and leave logout_redirect_url
    // alone, while a logout replaces or clears logout_redirect_url and leaves code. With
    // recognisable old values in place, a test can tell a cleared artifact from one that was never
    // filled.
    auto run = test_runs::run_of(WorkflowId::AuthorizationCode);
    run.artifacts.redirect_url = redirect_uri + "?code=old";
    run.artifacts.code = "old";
    run.artifacts.logout_redirect_url = "http://127.0.0.1:8400/bye?old";
    return run;
}

// Returns a reference into run.steps, so the run must outlive it and no step may be added or
// removed while it is in use. The run must contain a step with this key, as the iterator found is
// dereferenced directly.
const model::Step& apply(model::Run& run, StepKey key, Done done, bool keep_cookie_values = false) {
    auto applied = steps::apply(run, key, std::move(done), keep_cookie_values, now_ms);
    EXPECT_TRUE(applied) << applied.error().message;
    return *std::find_if(run.steps.begin(), run.steps.end(), [&](const auto& s) { return s.key == key; });
}

// A code is kept in the artifacts even when a check fails, so a Failed status and a present code
// can go together. Rows without a code expect the old one to be gone.
TEST(SignInOutcome, ACaughtRedirect) {
    struct Case {
        const char* name;
        std::string url;
        StepStatus status;
        std::string summary;
        std::optional<std::string> error;
        std::vector<std::string> checks;
        std::optional<std::string> code;
    };
    // Values are compared after decoding: the escaped iss of the third row equals the issuer and
    // passes, while one more %2F at its end decodes to a trailing slash and fails. In the
    // description, End-User+aborted is read as "End-User aborted". Only the query is read, so a
    // code and a state behind # count as missing. A redirect without iss gets no issuer check at
    // all, not a failed one.
    const Case cases[] = {
        {"code and the right state",
         redirect_uri + "?code=c1&state=the-state",
         StepStatus::Ok,
         "code received",
         std::nullopt,
         {"state matches pass"},
         "c1"},
        {"a wrong state",
         redirect_uri + "?code=c1&state=other",
         StepStatus::Failed,
         "code received, but a check failed: state matches",
         std::nullopt,
         {"state matches fail the redirect's state is not the one sent"},
         "c1"},
        {"the issuer named",
         redirect_uri + "?code=c1&state=the-state&iss=https%3A%2F%2Fidp.test",
         StepStatus::Ok,
         "code received",
         std::nullopt,
         {"state matches pass", "iss in the redirect is the issuer (RFC 9207) pass https://idp.test"},
         "c1"},
        {"another issuer",
         redirect_uri + "?code=c1&state=the-state&iss=https%3A%2F%2Fidp.test%2F",
         StepStatus::Failed,
         "code received, but a check failed: iss in the redirect is the issuer (RFC 9207)",
         std::nullopt,
         {"state matches pass", "iss in the redirect is the issuer (RFC 9207) fail https://idp.test/"},
         "c1"},
        {"an error without description",
         redirect_uri + "?error=access_denied&state=the-state",
         StepStatus::Failed,
         "the provider answered access_denied",
         "access_denied: no description",
         {"state matches pass"},
         std::nullopt},
        {"an error with description",
         redirect_uri + "?error=access_denied&error_description=End-User+aborted&state=the-state",
         StepStatus::Failed,
         "the provider answered access_denied",
         "access_denied: End-User aborted",
         {"state matches pass"},
         std::nullopt},
        {"neither code nor error",
         redirect_uri + "?state=the-state",
         StepStatus::Failed,
         "no code",
         "The redirect carries neither a code nor an error.",
         {"state matches pass"},
         std::nullopt},
        {"code only in the fragment",
         redirect_uri + "#code=c1&state=the-state",
         StepStatus::Failed,
         "no code",
         "The redirect carries neither a code nor an error.",
         {"state matches fail the redirect has no state"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh run, since a code cleared by one row would hide a failure to
        // clear it in the next.
        auto run = earlier_sign_in();
        const auto& step = apply(run, StepKey::Authorize, sign_in(browser::Ended::caught(c.url), {document(302)}));
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, c.error);
        EXPECT_EQ(checks_of(step.checks), c.checks);
        EXPECT_EQ(step.request, authorize_request());
        EXPECT_EQ(step.hops, std::vector<model::Hop>{document(302)});
        EXPECT_EQ(step.finished_at, now_ms);
        EXPECT_EQ(run.artifacts.redirect_url, c.url);
        EXPECT_EQ(run.artifacts.code, c.code);
        EXPECT_EQ(run.artifacts.logout_redirect_url, "http://127.0.0.1:8400/bye?old");
    }
}

// Text that cannot be parsed leaves nothing to check or extract. The step fails with the parser's
// message and has no checks, and the old redirect and code are cleared without the bad text being
// stored in their place.
TEST(SignInOutcome, ACaughtUrlThatDoesNotParse) {
    auto run = earlier_sign_in();
    const auto& step = apply(run, StepKey::Authorize, sign_in(browser::Ended::caught("not a url")));
    EXPECT_EQ(step.status, StepStatus::Failed);
    EXPECT_EQ(step.summary, "redirect not understood");
    EXPECT_EQ(step.error, "the redirect is not a URL: relative URL without a base");
    EXPECT_TRUE(step.checks.empty());
    EXPECT_EQ(run.artifacts.redirect_url, std::nullopt);
    EXPECT_EQ(run.artifacts.code, std::nullopt);
}

TEST(SignInOutcome, ASignInWithoutStateStillChecksTheRedirect) {
    auto run = earlier_sign_in();
    auto request = authorize_request();
    // Index 1 is the state parameter of authorize_request, so the request now has none while the
    // redirect brings state=x. A sign-in does not skip the check for that reason: x is reported as
    // not the one sent. A logout without a state is treated differently and gets no check.
    request.params.erase(request.params.begin() + 1);
    const auto& step =
        apply(run, StepKey::Authorize,
              browsed(request, browser::Ended::caught(redirect_uri + "?code=c&state=x"), steps::StepKind::SignIn));
    EXPECT_EQ(checks_of(step.checks),
              std::vector<std::string>{"state matches fail the redirect's state is not the one sent"});
}

// The error text differs by the kind of step, and the summary sets a cancellation apart from the
// other endings. A logout whose browser was closed is left out here, as it can succeed and has its
// own test.
TEST(BrowserOutcomes, NoRedirectBack) {
    struct Case {
        const char* name;
        steps::StepKind kind;
        StepKey key;
        Ended end;
        std::string summary;
        std::string error;
    };
    const Case cases[] = {
        {"sign-in closed", steps::StepKind::SignIn, StepKey::Authorize, browser::Ended::closed(), "no redirect",
         "The browser was closed before the redirect back to the client came."},
        {"sign-in cancelled", steps::StepKind::SignIn, StepKey::Authorize, browser::Ended::cancelled(), "cancelled",
         "Cancelled: the browser was closed from Quorvelle."},
        {"sign-in timed out", steps::StepKind::SignIn, StepKey::Authorize, browser::Ended::timed_out(), "no redirect",
         "No redirect back to the client came within 10 minutes."},
        {"logout cancelled", steps::StepKind::Logout, StepKey::Logout, browser::Ended::cancelled(), "cancelled",
         "Cancelled: the browser was closed from Quorvelle."},
        {"logout timed out", steps::StepKind::Logout, StepKey::Logout, browser::Ended::timed_out(), "no redirect",
         "The provider did not send the browser back within 10 minutes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = earlier_sign_in();
        const auto& step = apply(run, c.key, browsed(authorize_request(), c.end, c.kind, {document(200)}));
        EXPECT_EQ(step.status, StepStatus::Failed);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, c.error);
        EXPECT_TRUE(step.checks.empty());
        // Hops recorded before the ending are kept, so a failed attempt still shows how far the
        // browser got.
        EXPECT_EQ(step.hops.size(), 1u);
        // Each kind of step clears its own artifacts only: the sign-in drops the old redirect and
        // code, the logout drops the old logout redirect, and the other's values stay.
        if (c.kind == steps::StepKind::SignIn) {
            EXPECT_EQ(run.artifacts.redirect_url, std::nullopt);
            EXPECT_EQ(run.artifacts.code, std::nullopt);
            EXPECT_EQ(run.artifacts.logout_redirect_url, "http://127.0.0.1:8400/bye?old");
        } else {
            EXPECT_EQ(run.artifacts.logout_redirect_url, std::nullopt);
            EXPECT_EQ(run.artifacts.code, "old");
        }
    }
}

TEST(BrowserOutcomes, ABrowserThatCouldNotBeUsed) {
    for (auto [kind, key] : {std::pair{steps::StepKind::SignIn, StepKey::Authorize},
                             std::pair{steps::StepKind::Logout, StepKey::Logout}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto run = earlier_sign_in();
        // Hops of an earlier attempt are planted by position, since an empty list at the end
        // proves clearing only if there was something to clear. Positions 1 and 5 therefore have
        // to be the Authorize and Logout steps of this workflow; if the order of the steps
        // changes, these indexes must follow.
        run.steps[1].hops.push_back(document(200));
        run.steps[5].hops.push_back(document(200));
        // The outcome holds an error in place of a session, so there is no ending to judge. Its
        // text becomes the step's error unchanged, and the request is still recorded.
        Done done{Done::Browse{
            authorize_request(), error::fail(std::string("connecting to the browser: refused")), kind, {}}};
        const auto& step = apply(run, key, std::move(done));
        EXPECT_EQ(step.status, StepStatus::Failed);
        EXPECT_EQ(step.summary, "the browser could not be used");
        EXPECT_EQ(step.error, "connecting to the browser: refused");
        EXPECT_TRUE(step.hops.empty());
        EXPECT_TRUE(step.checks.empty());
        EXPECT_EQ(step.request, authorize_request());
    }
}

TEST(BrowserOutcomes, LostEventsAreAWarningThatFailsNothing) {
    struct Case {
        std::uint64_t lost;
        std::vector<std::string> checks;
    };
    // A count of 0 adds no check, 1 gives "1 event" and 3 gives "3 events", so the rows cover both
    // forms of the noun. The warning comes after the state check and leaves the status Ok, because
    // a warning is not a failed check.
    const Case cases[] = {
        {0, {"state matches pass"}},
        {1,
         {"state matches pass",
          "every browser event recorded warn 1 event came faster than they could be kept: "
          "the requests shown may be incomplete"}},
        {3,
         {"state matches pass",
          "every browser event recorded warn 3 events came faster than they could be kept: "
          "the requests shown may be incomplete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        auto run = earlier_sign_in();
        const auto& step = apply(run, StepKey::Authorize,
                                 sign_in(browser::Ended::caught(redirect_uri + "?code=c&state=the-state"), {}, c.lost));
        EXPECT_EQ(step.status, StepStatus::Ok);
        EXPECT_EQ(checks_of(step.checks), c.checks);
    }
    // With the browser closed there is no redirect and hence no state check, so the single check
    // left is the warning about the 2 lost events. The failure comes from the closing, not from
    // the warning.
    auto run = earlier_sign_in();
    const auto& closed = apply(run, StepKey::Authorize, sign_in(browser::Ended::closed(), {}, 2));
    EXPECT_EQ(closed.status, StepStatus::Failed);
    EXPECT_EQ(closed.checks.size(), 1u);
}

TEST(BrowserOutcomes, CookieValuesStayOnlyWhileTheSwitchIsOn) {
    auto hop = document(200);
    // The last member of the cookie is its value, the part the switch governs. With the switch on,
    // v1 and v2 stay; with it off, both become empty optionals, while the attribute Path=/ remains
    // either way.
    hop.cookies_sent.push_back(model::Cookie{"sid", {}, {}, "v1"});
    hop.cookies_set.push_back(model::Cookie{"sid", {"Path=/"}, {}, "v2"});
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        auto run = earlier_sign_in();
        const auto& step = apply(run, StepKey::Authorize, sign_in(browser::Ended::closed(), {hop}), keep);
        ASSERT_EQ(step.hops.size(), 1u);
        EXPECT_EQ(step.hops[0].cookies_sent[0].value, keep ? std::optional<std::string>("v1") : std::nullopt);
        EXPECT_EQ(step.hops[0].cookies_set[0].value, keep ? std::optional<std::string>("v2") : std::nullopt);
        EXPECT_EQ(step.hops[0].cookies_set[0].attributes, std::vector<std::string>{"Path=/"});
    }
}

// Appends the parameters of the case to a fixed id_token_hint, so the rows list only what the
// outcome depends on: the redirect back that was asked for and the state.
model::HttpRequest logout_request(std::vector<Param> extra) {
    model::HttpRequest request{"GET", "https://idp.test/logout", {}, {Param::make("id_token_hint", "a.b.c")}};
    request.params.insert(request.params.end(), extra.begin(), extra.end());
    return request;
}

const std::string back = "http://127.0.0.1:8400/bye";

TEST(LogoutOutcome, CaughtBack) {
    struct Case {
        const char* name;
        std::vector<Param> params;
        std::string url;
        StepStatus status;
        std::string summary;
        std::vector<std::string> checks;
    };
    // The state is compared only if a non-empty one was sent: with s1 sent, s2 fails, while with
    // an empty one sent, x passes without a check. A URL that does not parse is treated as one
    // without a state instead of giving an error of its own, unlike in the sign-in. Parameters
    // such as error and code have no effect here.
    const Case cases[] = {
        {"the right state",
         {Param::make("post_logout_redirect_uri", back), Param::make("state", "s1")},
         back + "?state=s1",
         StepStatus::Ok,
         "logged out: the provider sent the browser back",
         {"state matches pass"}},
        {"a wrong state",
         {Param::make("post_logout_redirect_uri", back), Param::make("state", "s1")},
         back + "?state=s2",
         StepStatus::Failed,
         "the provider sent the browser back, but a check failed",
         {"state matches fail"}},
        {"the state only in the fragment",
         {Param::make("post_logout_redirect_uri", back), Param::make("state", "s1")},
         back + "#state=s1",
         StepStatus::Failed,
         "the provider sent the browser back, but a check failed",
         {"state matches fail the redirect has no state"}},
        {"a caught URL that does not parse",
         {Param::make("post_logout_redirect_uri", back), Param::make("state", "s1")},
         "bye?state=s1",
         StepStatus::Failed,
         "the provider sent the browser back, but a check failed",
         {"state matches fail the redirect has no state"}},
        {"an empty state sent",
         {Param::make("post_logout_redirect_uri", back), Param::make("state", "")},
         back + "?state=x",
         StepStatus::Ok,
         "logged out: the provider sent the browser back",
         {}},
        {"no state sent; other parameters not looked at",
         {Param::make("post_logout_redirect_uri", back)},
         back + "?error=oops&code=1",
         StepStatus::Ok,
         "logged out: the provider sent the browser back",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = earlier_sign_in();
        const auto& step =
            apply(run, StepKey::Logout,
                  browsed(logout_request(c.params), browser::Ended::caught(c.url), steps::StepKind::Logout));
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.summary, c.summary);
        EXPECT_EQ(step.error, std::nullopt);
        EXPECT_EQ(checks_of(step.checks), c.checks);
        // Stored as caught even if it does not parse, where a sign-in would have stored nothing.
        EXPECT_EQ(run.artifacts.logout_redirect_url, c.url);
        EXPECT_EQ(run.artifacts.code, "old");
    }
}

TEST(LogoutOutcome, ClosedByTheUser) {
    struct Case {
        const char* name;
        std::vector<Param> params;
        std::vector<model::Hop> hops;
        bool ok;
    };
    // Closing the browser is a good end for a logout when no redirect back was asked for and the
    // provider showed a page. The first hop of kind Document decides: in the second row the Script
    // is passed over, the 302 counts as an answer, and the later 500 is not looked at. A 500 or a
    // missing status in that place fails. An empty post_logout_redirect_uri counts as not asked
    // for; a filled one fails even after a 200.
    const Case cases[] = {
        {"no redirect back asked, the page answered", {}, {document(200)}, true},
        {"the first document counts", {}, {document(200, "Script"), document(302), document(500)}, true},
        {"the page answered 500", {}, {document(500)}, false},
        {"the page got no answer", {}, {document(std::nullopt)}, false},
        {"no page recorded", {}, {document(200, "Script")}, false},
        {"no hops at all", {}, {}, false},
        {"an empty redirect back", {Param::make("post_logout_redirect_uri", "")}, {document(200)}, true},
        {"a redirect back asked", {Param::make("post_logout_redirect_uri", back)}, {document(200)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = earlier_sign_in();
        const auto& step =
            apply(run, StepKey::Logout,
                  browsed(logout_request(c.params), browser::Ended::closed(), steps::StepKind::Logout, c.hops));
        if (c.ok) {
            EXPECT_EQ(step.status, StepStatus::Ok);
            EXPECT_EQ(step.summary, "the provider answered; no redirect back was asked for");
            EXPECT_EQ(step.error, std::nullopt);
        } else {
            EXPECT_EQ(step.status, StepStatus::Failed);
            EXPECT_EQ(step.summary, "no redirect");
            EXPECT_EQ(step.error, "The browser was closed before the provider sent it back.");
        }
        EXPECT_EQ(step.hops, c.hops);
        // Empty in the successful rows too: the browser was not sent back, so the old value must
        // not pass for a new one.
        EXPECT_EQ(run.artifacts.logout_redirect_url, std::nullopt);
    }
}

}  // namespace
