#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/values.hpp"

namespace {

using protocol::values::random_token;

bool url_safe(const std::string& token) {
    return token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(RandomToken, HasTheLengthOfItsBytesInUnpaddedUrlSafeBase64) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},   {1, 2},   {2, 3},   {3, 4},  {9, 12},
                                                         {12, 16}, {16, 22}, {32, 43}, {33, 44}};
    for (auto [bytes, characters] : cases) {
        for (int i = 0; i < 50; ++i) {
            auto token = random_token(bytes);
            ASSERT_EQ(token.size(), characters) << bytes << " bytes";
            ASSERT_TRUE(url_safe(token)) << token;  // never "+", "/" or "="
        }
    }
    EXPECT_EQ(random_token(0), "");
}

TEST(RandomToken, DrawsFreshValues) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(random_token(9));
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RunValues, NewValuesHaveTheirSizes) {
    auto values = protocol::values::new_values();
    EXPECT_EQ(values.state.size(), 22u);
    EXPECT_EQ(values.nonce.size(), 22u);
    EXPECT_EQ(values.code_verifier.size(), 43u);
    EXPECT_TRUE(url_safe(values.state) && url_safe(values.nonce) && url_safe(values.code_verifier));
    EXPECT_NE(values.state, values.nonce);
}

TEST(RunValues, RegenerateReplacesOnlyTheNamedValue) {
    struct Case {
        const char* name;
        std::string model::RunValues::*changed;
        std::size_t size;
    };
    const Case cases[] = {{"state", &model::RunValues::state, 22},
                          {"nonce", &model::RunValues::nonce, 22},
                          {"code_verifier", &model::RunValues::code_verifier, 43}};
    const model::RunValues before{"s", "n", "v"};
    for (const auto& c : cases) {
        auto values = before;
        ASSERT_TRUE(protocol::values::regenerate(values, c.name)) << c.name;
        EXPECT_EQ((values.*c.changed).size(), c.size) << c.name;
        auto expected = before;
        expected.*c.changed = values.*c.changed;
        EXPECT_EQ(values, expected) << c.name << " changed another value";
    }
}

TEST(RunValues, RegenerateRefusesOtherNamesAndChangesNothing) {
    for (const char* name : {"State", "", "jti", "code-verifier", " state", "a\"b\\c"}) {
        model::RunValues values{"s", "n", "v"};
        auto done = protocol::values::regenerate(values, name);
        ASSERT_FALSE(done) << name;
        EXPECT_EQ(done.error(), "\"" + std::string(name) + "\" is not a value a run makes up");
        EXPECT_EQ(values, (model::RunValues{"s", "n", "v"}));
    }
}

}  // namespace
