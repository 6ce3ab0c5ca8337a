#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/session.hpp"

namespace {

using model::Holder;
using state::Session;

std::string shown(const std::optional<crypto::SecretString>& secret) {
    return secret ? "[" + std::string(secret->view()) + "]" : "none";
}

TEST(SessionSecrets, ASetupsOwnSecretWinsOverItsProjects) {
    Session session;
    session.set_client_secret(Holder::project("p1"), crypto::SecretString("project secret"));
    session.set_client_secret(Holder::setup("s1"), crypto::SecretString("setup secret"));
    EXPECT_EQ(shown(session.client_secret("p1", "s1")), "[setup secret]");
    EXPECT_EQ(shown(session.client_secret("p1", "s2")), "[project secret]");
    EXPECT_EQ(shown(session.client_secret("p2", "s3")), "none");

    // Cleared with an empty text, the setup falls back to the project's.
    session.set_client_secret(Holder::setup("s1"), crypto::SecretString(""));
    EXPECT_EQ(shown(session.client_secret("p1", "s1")), "[project secret]");
    EXPECT_FALSE(session.holds_client_secret("s1"));
}

TEST(SessionSecrets, BlanksAreASecretAndAreKeptExactly) {
    Session session;
    session.set_client_secret(Holder::project("p1"), crypto::SecretString("   "));
    EXPECT_EQ(shown(session.client_secret("p1", "s1")), "[   ]");
    session.set_client_secret(Holder::project("p1"), crypto::SecretString(" a b "));
    EXPECT_EQ(shown(session.client_secret("p1", "s1")), "[ a b ]");
}

TEST(SessionSecrets, TheKindOfTheHolderPlaysNoPart) {
    Session session;
    session.set_client_secret(Holder::setup("x"), crypto::SecretString("one"));
    EXPECT_EQ(shown(session.client_secret("x", "other")), "[one]");
    session.set_client_secret(Holder::project("x"), crypto::SecretString(""));
    EXPECT_FALSE(session.holds_client_secret("x"));
}

TEST(SessionSecrets, CopiesHandedOutBelongToTheCaller) {
    Session session;
    session.set_client_secret(Holder::project("p1"), crypto::SecretString("first"));
    auto copy = session.client_secret("p1", "s1");
    session.set_client_secret(Holder::project("p1"), crypto::SecretString("second"));
    EXPECT_EQ(shown(copy), "[first]");
}

const std::string pkcs8 = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----";

struct KeyCase {
    const char* name;
    std::string text;
    // What is held afterwards ("none" when nothing is), or the refusal.
    std::string held;
    bool refused = false;
};

class PrivateKeyText : public testing::TestWithParam<KeyCase> {};

TEST_P(PrivateKeyText, IsHeldTrimmedClearedOrRefused) {
    const KeyCase& c = GetParam();
    Session session;
    ASSERT_TRUE(session.set_private_key(Holder::setup("s1"), crypto::SecretString("-----BEGIN EC PRIVATE KEY-----")));
    auto set = session.set_private_key(Holder::setup("s1"), crypto::SecretString(c.text));
    if (c.refused) {
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().code, error::ErrorCode::InvalidInput);
        EXPECT_EQ(set.error().message, state::not_a_private_key_text());
        EXPECT_EQ(shown(session.private_key("p1", "s1")), "[-----BEGIN EC PRIVATE KEY-----]")
            << "a refused key leaves the previous one in place";
    } else {
        ASSERT_TRUE(set);
        EXPECT_EQ(shown(session.private_key("p1", "s1")), c.held);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, PrivateKeyText,
    testing::Values(KeyCase{"Pkcs8", pkcs8, "[" + pkcs8 + "]"},
                    KeyCase{"SurroundingBlankLines", "\n\n  " + pkcs8 + "\n \n", "[" + pkcs8 + "]"},
                    KeyCase{"UnicodeWhiteSpaceAround", "\u3000" + pkcs8 + "\u00a0", "[" + pkcs8 + "]"},
                    KeyCase{"Rsa", "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----",
                            "[-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----]"},
                    KeyCase{"Encrypted", "-----BEGIN ENCRYPTED PRIVATE KEY-----",
                            "[-----BEGIN ENCRYPTED PRIVATE KEY-----]"},
                    KeyCase{"MarkerAnywhere", "junk PRIVATE KEY----- junk", "[junk PRIVATE KEY----- junk]"},
                    KeyCase{"BlankClears", " \n\t\r\n ", "none"}, KeyCase{"EmptyClears", "", "none"},
                    KeyCase{"LowerCaseMarker", "-----BEGIN private key-----\nabc", "", true},
                    KeyCase{"PublicKey", "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----", "", true},
                    KeyCase{"TwoBlanks", "-----BEGIN PRIVATE  KEY-----", "", true},
                    KeyCase{"FourHyphens", "-----BEGIN PRIVATE KEY----", "", true}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(SessionSecrets, TheKeyRefusalIsTheExactText) {
    EXPECT_EQ(state::not_a_private_key_text(),
              "this is not a private key in PEM: it has no \"-----BEGIN \u2026 PRIVATE KEY-----\" line");
    EXPECT_EQ(state::not_a_private_key_text().size(), 82u);
}

TEST(SessionSecrets, ForgetRemovesBothKindsForEveryIdGiven) {
    Session session;
    for (const char* id : {"p1", "s1", "s2", "p2"}) {
        session.set_client_secret(Holder::setup(id), crypto::SecretString("secret"));
        ASSERT_TRUE(session.set_private_key(Holder::setup(id), crypto::SecretString(pkcs8)));
    }
    const std::vector<std::string> deleted_project{"p1", "s1", "s2", "unknown"};
    session.forget(deleted_project);
    for (const char* id : {"p1", "s1", "s2"}) {
        EXPECT_FALSE(session.holds_client_secret(id)) << id;
        EXPECT_FALSE(session.holds_private_key(id)) << id;
    }
    EXPECT_TRUE(session.holds_client_secret("p2"));
    EXPECT_TRUE(session.holds_private_key("p2"));
}

TEST(SessionSecrets, AnnotateSetsEveryFlagFromItsOwnId) {
    Session session;
    session.set_client_secret(Holder::project("p1"), crypto::SecretString("s"));
    ASSERT_TRUE(session.set_private_key(Holder::setup("s2"), crypto::SecretString(pkcs8)));
    model::Project project;
    project.id = "p1";
    project.has_private_key = true;  // stale flags are replaced, not kept
    project.setups.resize(2);
    project.setups[0].id = "s1";
    project.setups[0].has_client_secret = true;
    project.setups[1].id = "s2";
    auto marked = session.annotate(project);
    EXPECT_TRUE(marked.has_client_secret);
    EXPECT_FALSE(marked.has_private_key);
    EXPECT_FALSE(marked.setups[0].has_client_secret);
    EXPECT_FALSE(marked.setups[0].has_private_key);
    EXPECT_FALSE(marked.setups[1].has_client_secret);
    EXPECT_TRUE(marked.setups[1].has_private_key);
}

TEST(SessionSecrets, ANewSessionHoldsNothing) {
    Session session;
    EXPECT_FALSE(session.keep_cookie_values);
    EXPECT_EQ(shown(session.client_secret("p", "s")), "none");
    EXPECT_EQ(shown(session.private_key("p", "s")), "none");
}

}  // namespace
