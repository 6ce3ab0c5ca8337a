/*
 * Checks how a URL is recognised as a request to a given redirect URI, how its query is read into
 * a Redirect, and which checks follow from its state and issuer. Matching is tested with tables of
 * URL pairs, and parsing mostly by comparing whole Redirect values, so that a field filled by
 * mistake also fails. A parsed Redirect then goes to redirect_checks together with the state that
 * was sent and the expected issuer.
 */
#include <gtest/gtest.h>

#include "protocol/redirect.hpp"

namespace {

using protocol::redirect::is_request_to;
using protocol::redirect::parse_redirect;
using protocol::redirect::Redirect;

// The two URLs are not interchangeable: redirect_uri is normalised before the comparison and url
// is taken as it stands. LOCALHOST in url therefore fails to match, while LOCALHOST in
// redirect_uri matches.
struct RequestCase {
    const char* url;
    const char* redirect_uri;
    bool expected;
};

// A shared prefix is not enough: what is left of the URL must be empty or start with "?" or "#".
// "/cbx" leaves "x" and fails, "/cb?code=a" leaves "?code=a" and passes. If the redirect URI
// already has a query, "&" takes the place of "?", so "?tenant=12" fails with "2" left over.
TEST(IsRequestTo, MatchesTheRedirectUriFollowedByItsQueryOrFragment) {
    const char* r = "http://localhost:8080/cb";
    const RequestCase cases[] = {
        {"http://localhost:8080/cb", r, true},
        {"http://localhost:8080/cb?code=a&state=b", r, true},
        {"http://localhost:8080/cb?", r, true},
        {"http://localhost:8080/cb#code=a", r, true},
        {"http://localhost:8080/cb/", r, false},
        {"http://localhost:8080/cbx", r, false},
        {"http://localhost:8080/cb&code=a", r, false},
        {"http://localhost:8080/c", r, false},
        {"http://LOCALHOST:8080/cb?code=a", r, false},  // the browser never requests this form
        {"https://localhost:8080/cb?code=a", r, false},
        {"http://localhost:8081/cb?code=a", r, false},
        {"", r, false},
        // A redirect URI with a query of its own continues with "&".
        {"http://localhost:8080/cb?tenant=1", "http://localhost:8080/cb?tenant=1", true},
        {"http://localhost:8080/cb?tenant=1&code=a", "http://localhost:8080/cb?tenant=1", true},
        {"http://localhost:8080/cb?tenant=1#x", "http://localhost:8080/cb?tenant=1", true},
        {"http://localhost:8080/cb?tenant=1?code=a", "http://localhost:8080/cb?tenant=1", false},
        {"http://localhost:8080/cb?tenant=12", "http://localhost:8080/cb?tenant=1", false},
        // One whose query is empty or ends in "&" is continued directly.
        {"http://localhost:8080/cb?code=a", "http://localhost:8080/cb?", true},
        {"http://localhost:8080/cb?tenant=1&code=a", "http://localhost:8080/cb?tenant=1&", true},
        // Nothing requests an empty redirect URI.
        {"", "", false},
        {"http://localhost:8080/cb", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_request_to(c.url, c.redirect_uri), c.expected) << c.url << " / " << c.redirect_uri;
}

// Normalising lowers the case of scheme and host, drops the default ports 80 and 443, trims outer
// spaces, turns an empty path into "/" and resolves dot segments: "/a/./b/../cb" becomes "/a/cb".
TEST(IsRequestTo, TakesTheRedirectUriAsTheBrowserRequestsIt) {
    const RequestCase cases[] = {
        {"http://localhost:8080/cb?code=a", "http://LOCALHOST:8080/cb", true},
        {"http://localhost:8080/cb?code=a", "HTTP://Localhost:8080/cb", true},
        {"http://localhost/cb?code=a", "http://localhost:80/cb", true},
        {"https://app.example/cb?code=a", "https://app.example:443/cb", true},
        {"http://localhost:8080/?code=a", "http://localhost:8080", true},
        {"http://127.0.0.1:8080/a/cb?code=a", "http://127.0.0.1:8080/a/./b/../cb", true},
        {"http://localhost:8080/cb?code=a", "  http://localhost:8080/cb ", true},
        // The path keeps its letter case.
        {"http://localhost:8080/cb?code=a", "http://localhost:8080/CB", false},
        // A text that is not a URL is compared as written.
        {"not a url?x", "not a url", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_request_to(c.url, c.redirect_uri), c.expected) << c.url << " / " << c.redirect_uri;
}

TEST(ParseRedirect, ReadsTheFirstOfEachNameFromTheQuery) {
    // "+" decodes to a space and "%2F" to a slash, so the first state is "a b/c". The second
    // state, the unknown name and the code in the fragment must all leave no trace.
    auto redirect = parse_redirect(
        "http://localhost:8080/cb?state=a+b%2Fc&code=xyz&state=second&iss=https%3A%2F%2Fop.example&other=1#code=frag");
    ASSERT_TRUE(redirect) << redirect.error();
    // nullopt stands for a name that is absent from the query. A name that is present without a
    // value gives an empty string instead, as "code=" does below.
    EXPECT_EQ(*redirect, (Redirect{"xyz", "a b/c", "https://op.example", std::nullopt, std::nullopt}));

    auto error = parse_redirect("http://localhost/cb?error=access_denied&error_description=The+user+said+no&code=");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (Redirect{"", std::nullopt, std::nullopt, "access_denied", "The user said no"}));

    auto broken = parse_redirect("http://localhost/cb?state=%FF%41&code");
    ASSERT_TRUE(broken);
    // The byte FF is not valid UTF-8 and becomes U+FFFD, which is EF BF BD. The literal is split
    // because a hex escape takes in every hex digit after it, so a directly following "A" would
    // become part of it.
    EXPECT_EQ(broken->state,
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(broken->code, "");
}

TEST(ParseRedirect, ParametersOnlyInTheFragmentAreNotRead) {
    auto redirect = parse_redirect("http://localhost:8080/cb#code=a&state=b");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(*redirect, Redirect{});
    // There is no iss in the redirect, so only the state is checked.
    auto checks = protocol::redirect::redirect_checks(*redirect, "b", "");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], model::Check::of("state matches", false, "the redirect has no state"));
}

TEST(ParseRedirect, RefusesWhatIsNotAUrl) {
    EXPECT_EQ(parse_redirect("/cb?code=a").error(), "the redirect is not a URL: relative URL without a base");
    EXPECT_EQ(parse_redirect("http://exa mple/cb").error(), "the redirect is not a URL: invalid domain character");
}

TEST(RedirectChecks, StateAndIssuer) {
    using model::Check;
    const std::string iss = "iss in the redirect is the issuer (RFC 9207)";
    struct Case {
        Redirect redirect;
        const char* state_sent;
        const char* issuer;
        std::vector<Check> expected;
    };
    const Case cases[] = {
        {{"c", "s1", std::nullopt, std::nullopt, std::nullopt},
         "s1",
         "https://op",
         {Check::of("state matches", true, "")}},
        {{"c", "s2", std::nullopt, std::nullopt, std::nullopt},
         "s1",
         "https://op",
         {Check::of("state matches", false, "the redirect's state is not the one sent")}},
        {{"c", "", std::nullopt, std::nullopt, std::nullopt}, "", "", {Check::of("state matches", true, "")}},
        {{"c", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "", "https://op", {}},
        {{"c", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "s1",
         "https://op",
         {Check::of("state matches", false, "the redirect has no state")}},
        {{"c", "s1", "https://op", std::nullopt, std::nullopt},
         "s1",
         "https://op",
         {Check::of("state matches", true, ""), Check::of(iss, true, "https://op")}},
        {{"c", "s1", "https://op/", std::nullopt, std::nullopt},
         "s1",
         "https://op",
         {Check::of("state matches", true, ""), Check::of(iss, false, "https://op/")}},
        {{std::nullopt, std::nullopt, "", "access_denied", std::nullopt}, "", "", {Check::of(iss, true, "")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocol::redirect::redirect_checks(c.redirect, c.state_sent, c.issuer), c.expected) << c.state_sent;
}

}  // namespace
