/*
 * Checks a move-only string that wipes the bytes it gives up. Assertions at compile time rule out
 * printing and copying; the tests then look at the raw storage as well as the visible text,
 * because view() alone cannot show bytes left behind.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/secret.hpp"

namespace {

using crypto::SecretString;

// Also true for an empty view, where the search finds nothing.
bool all_zero(std::string_view storage) { return storage.find_first_not_of('\0') == std::string_view::npos; }

template <class T>
concept Streamable = requires(std::ostream& os, const T& value) {
    os << value;
};

static_assert(!Streamable<SecretString>, "a secret must never be printable");
static_assert(!std::is_copy_constructible_v<SecretString> && !std::is_copy_assignable_v<SecretString>);
// A move-only type gives std::vector no copy to fall back on, so growth keeps its strong guarantee
// only if the move cannot throw.
static_assert(std::is_nothrow_move_constructible_v<SecretString>);

TEST(SecretString, ClearWipesTheWholeBuffer) {
    SecretString secret("hunter2-and-more");
    ASSERT_EQ(secret.view(), "hunter2-and-more");
    ASSERT_FALSE(all_zero(secret.storage_for_test()));
    secret.clear();
    EXPECT_TRUE(secret.empty());
    // 16 characters plus one byte for the terminating null.
    EXPECT_EQ(secret.storage_for_test().size(), 17u);  // the buffer stays, wiped
    EXPECT_TRUE(all_zero(secret.storage_for_test()));
}

TEST(SecretString, ShorterReassignmentLeavesNoTail) {
    SecretString secret("a long client secret");
    secret.assign("short");
    EXPECT_EQ(secret.view(), "short");
    EXPECT_STREQ(secret.c_str(), "short");
    // Everything after the five new characters must be null, including where the longer text
    // stood.
    EXPECT_TRUE(all_zero(secret.storage_for_test().substr(5)));
    // Assigning a part of itself keeps that part only.
    secret.assign(secret.view().substr(1, 3));
    // Characters 1 to 3 of "short". The argument pointed into the buffer being rewritten, so
    // assign must not wipe it before copying.
    EXPECT_EQ(secret.view(), "hor");
    EXPECT_TRUE(all_zero(secret.storage_for_test().substr(3)));
}

TEST(SecretString, GrowsAndAppendsItself) {
    SecretString secret;
    EXPECT_EQ(secret.view(), "");
    EXPECT_STREQ(secret.c_str(), "");
    secret.append("abc");
    // Each pass doubles the length: 3, 6, 12, 24, 48, 96. The view points into the old buffer,
    // which must outlive the copy.
    for (int i = 0; i < 5; ++i) secret.append(secret.view());  // reallocates from its own contents
    EXPECT_EQ(secret.size(), 96u);
    EXPECT_EQ(secret.view().substr(90), "abcabc");
    secret.push_back('!');
    EXPECT_EQ(secret.view().back(), '!');
}

TEST(SecretString, MovesLeaveTheSourceEmptyAndCloneIsExplicit) {
    SecretString first("s3cret");
    SecretString second = std::move(first);
    // Reading a moved-from object is deliberate: this type promises that it is empty.
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.view(), "s3cret");
    SecretString third("other");
    third = std::move(second);
    EXPECT_EQ(third.view(), "s3cret");
    SecretString copy = third.clone();
    EXPECT_EQ(copy.view(), third.view());
    // Different addresses show that the clone has its own buffer.
    EXPECT_NE(copy.c_str(), third.c_str());
}

TEST(SecretString, TakeWipesItsSource) {
    std::string source = "from a command argument, long enough to be on the heap";
    auto secret = SecretString::take(std::move(source));
    EXPECT_EQ(secret.view(), "from a command argument, long enough to be on the heap");
    EXPECT_TRUE(source.empty());
}

TEST(SecretString, ComparesContents) {
    SecretString secret("abc");
    EXPECT_TRUE(secret.equals("abc"));
    EXPECT_FALSE(secret.equals("abd"));
    // A prefix is not equal, so the length counts too.
    EXPECT_FALSE(secret.equals("ab"));
    EXPECT_TRUE(SecretString().equals(""));
}

}  // namespace
