#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

struct Normalised {
    const char* input;
    const char* href;
};

class UrlNormalises : public testing::TestWithParam<Normalised> {};

TEST_P(UrlNormalises, ToItsSerialisedForm) {
    auto parsed = url::parse(GetParam().input);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->href(), GetParam().href);
    // A serialised URL reads back to itself.
    auto again = url::parse(parsed->href());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlNormalises,
    testing::Values(
        // Host and scheme lower-cased, default ports dropped, "/" for an empty path.
        Normalised{"http://LOCALHOST:8080/cb", "http://localhost:8080/cb"},
        Normalised{"http://localhost:80/cb", "http://localhost/cb"},
        Normalised{"HTTPS://Example.COM", "https://example.com/"},
        Normalised{"https://example.com:0443", "https://example.com/"},
        Normalised{"http://example.com:8080", "http://example.com:8080/"},
        Normalised{"http://example.com:/p", "http://example.com/p"},
        Normalised{"ws://example.com:80/x", "ws://example.com/x"},
        Normalised{"http://Ex%41mple.com/", "http://example.com/"},
        // What a browser forgives.
        Normalised{"  http://example.com/a\n \r\n", "http://example.com/a"},
        Normalised{"http://exa\tmple.com/", "http://example.com/"},
        Normalised{"http:example.com/x", "http://example.com/x"},
        Normalised{"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
        Normalised{"http:///example.com/", "http://example.com/"},
        // Dot segments, also escaped ones; other escapes stay as written.
        Normalised{"http://example.com/a/./b/../c", "http://example.com/a/c"},
        Normalised{"http://example.com/a/%2e%2E/b", "http://example.com/b"},
        Normalised{"http://example.com/a/..", "http://example.com/"},
        Normalised{"http://example.com/../../x", "http://example.com/x"},
        Normalised{"http://example.com/%41%zz", "http://example.com/%41%zz"},
        // Percent-encode sets of path, query and fragment.
        Normalised{"http://example.com/a b/\xC3\xA4?c d#e f", "http://example.com/a%20b/%C3%A4?c%20d#e%20f"},
        Normalised{"http://example.com/{}|^`", "http://example.com/%7B%7D|^%60"},
        Normalised{"http://example.com/?q='x'&r=<y>", "http://example.com/?q=%27x%27&r=%3Cy%3E"},
        Normalised{"foo://h/?q='x'", "foo://h/?q='x'"},
        Normalised{"http://example.com/a?b#c?d#e", "http://example.com/a?b#c?d#e"},
        Normalised{"http://example.com?", "http://example.com/?"},
        Normalised{"http://example.com#", "http://example.com/#"},
        // Credentials.
        Normalised{"http://user:pa ss@example.com/", "http://user:pa%20ss@example.com/"},
        Normalised{"http://a@b@example.com/", "http://a%40b@example.com/"},
        Normalised{"http://:@example.com/", "http://example.com/"},
        // Addresses.
        Normalised{"http://127.1/", "http://127.0.0.1/"}, Normalised{"http://0x7F.0.0.1/", "http://127.0.0.1/"},
        Normalised{"http://2130706433/", "http://127.0.0.1/"}, Normalised{"http://0177.0.0.1./", "http://127.0.0.1/"},
        Normalised{"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        Normalised{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        Normalised{"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
        // Schemes of native apps and others: hosts keep their case, paths may be opaque.
        Normalised{"com.example.app:/oauth2redirect", "com.example.app:/oauth2redirect"},
        Normalised{"MyApp://Callback/Path", "myapp://Callback/Path"},
        Normalised{"urn:ietf:wg:oauth:2.0:oob", "urn:ietf:wg:oauth:2.0:oob"},
        Normalised{"mailto:A@B.c", "mailto:A@B.c"}, Normalised{"foo://", "foo://"},
        Normalised{"foo:/.//p", "foo:/.//p"}, Normalised{"localhost:8080/cb", "localhost:8080/cb"},
        Normalised{"file:///tmp/x", "file:///tmp/x"}, Normalised{"file://localhost/etc", "file:///etc"},
        Normalised{"file:/etc", "file:///etc"}));

struct Refused {
    const char* input;
    const char* reason;
};

class UrlRefuses : public testing::TestWithParam<Refused> {};

TEST_P(UrlRefuses, WithItsReason) {
    auto parsed = url::parse(GetParam().input);
    ASSERT_FALSE(parsed) << parsed->href();
    EXPECT_EQ(parsed.error(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRefuses,
    testing::Values(Refused{"", "relative URL without a base"}, Refused{"   ", "relative URL without a base"},
                    Refused{"example.com/cb", "relative URL without a base"},
                    Refused{"/cb", "relative URL without a base"}, Refused{"1http://x/", "relative URL without a base"},
                    Refused{"http://", "empty host"}, Refused{"http://?x", "empty host"},
                    Refused{"http://user@/", "empty host"}, Refused{"http://:80/", "empty host"},
                    Refused{"foo://:1/", "empty host"}, Refused{"http://example.com:99999/", "invalid port number"},
                    Refused{"http://example.com:65536/", "invalid port number"},
                    Refused{"http://example.com:8a/", "invalid port number"},
                    Refused{"http://exa mple.com/", "invalid domain character"},
                    Refused{"http://example.com%2F/", "invalid domain character"},
                    Refused{"http://exa%00mple.com/", "invalid domain character"},
                    Refused{"foo://a b/", "invalid domain character"},
                    Refused{"file://host:1/", "invalid domain character"},
                    Refused{"http://[::1/", "invalid IPv6 address"}, Refused{"http://[::g]/", "invalid IPv6 address"},
                    Refused{"http://256.0.0.1/", "invalid IPv4 address"},
                    Refused{"http://1.2.3.4.5/", "invalid IPv4 address"},
                    Refused{"http://1.2.3.09/", "invalid IPv4 address"},
                    Refused{"http://b\xC3\xBC"
                            "cher.de/",
                            "invalid international domain name"}));

TEST(Url, GivesItsParts) {
    auto parsed = url::parse("HTTPS://u:p@Example.com:8443/a/b?c=1#f");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->scheme(), "https");
    EXPECT_TRUE(parsed->is_special());
    EXPECT_EQ(parsed->username(), "u");
    EXPECT_EQ(parsed->password(), "p");
    EXPECT_EQ(parsed->host(), "example.com");
    EXPECT_EQ(parsed->port(), 8443);
    EXPECT_EQ(parsed->path(), "/a/b");
    EXPECT_EQ(parsed->query(), "c=1");
    EXPECT_EQ(parsed->fragment(), "f");

    auto plain = url::parse("https://example.com");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port(), std::nullopt);
    EXPECT_EQ(plain->port_or_default(), 443);
    EXPECT_EQ(plain->query(), std::nullopt);
    EXPECT_EQ(plain->fragment(), std::nullopt);

    auto opaque = url::parse("mailto:x@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->is_special());
    EXPECT_EQ(opaque->host(), std::nullopt);
    EXPECT_EQ(opaque->path(), "x@example.com");
    EXPECT_EQ(opaque->port_or_default(), std::nullopt);
}

struct Appended {
    const char* input;
    std::vector<url::form::PairView> pairs;
    const char* href;
};

class UrlQueryPairs : public testing::TestWithParam<Appended> {};

TEST_P(UrlQueryPairs, FollowWhatTheQueryHolds) {
    auto parsed = url::parse(GetParam().input);
    ASSERT_TRUE(parsed) << parsed.error();
    parsed->append_query_pairs(GetParam().pairs);
    EXPECT_EQ(parsed->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlQueryPairs,
    testing::Values(
        Appended{"https://AS.example/authorize",
                 {{"response_type", "code"}, {"scope", "openid profile"}, {"redirect_uri", "http://localhost/cb"}},
                 "https://as.example/"
                 "authorize?response_type=code&scope=openid+profile&redirect_uri=http%3A%2F%2Flocalhost%2Fcb"},
        Appended{
            "https://as.example/authorize?tenant=a#top", {{"x", "1"}}, "https://as.example/authorize?tenant=a&x=1#top"},
        Appended{"https://as.example/authorize?", {{"x", "1"}}, "https://as.example/authorize?x=1"},
        Appended{"https://as.example/logout?a=1", {}, "https://as.example/logout?a=1"},
        Appended{"https://as.example:443", {}, "https://as.example/"},
        Appended{"https://as.example/",
                 {{"state", "\xE2\x80\xB9x y\xE2\x80\xBA"}, {"", ""}},
                 "https://as.example/?state=%E2%80%B9x+y%E2%80%BA&="}));

TEST(Url, NormalizeGivesTextOrReason) {
    auto good = url::normalize(" HTTP://Example.com:80 ");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "http://example.com/");
    auto bad = url::normalize("no scheme");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "relative URL without a base");
}

}  // namespace
