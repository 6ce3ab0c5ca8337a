/*
 * Smoke checks that a record reads from JSON text and writes back compactly with its empty fields
 * included, and that a repeated key, a missing key and a short array give exact error texts;
 * `error_of` turns either outcome into one string to compare.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "model/endpoints.hpp"
#include "model/param.hpp"

namespace {

template <class T> std::string error_of(std::string_view text) {
    auto result = json::read_text<T>(text);
    return result ? std::string("ok") : result.error().text();
}

TEST(JsonSmoke, EndpointsRoundTrip) {
    auto read = json::read_text<model::Endpoints>(R"({"issuer":"a","jwks_uri":"b"})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->issuer, "a");
    EXPECT_EQ(
        json::to_compact(*read),
        R"({"issuer":"a","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"","jwks_uri":"b","end_session_endpoint":""})");
    // Column 22 is the closing quote of the second `issuer`.
    EXPECT_EQ(error_of<model::Endpoints>(R"({"issuer":"a","issuer":"b"})"),
              "duplicate field `issuer` at line 1 column 22");
    EXPECT_EQ(error_of<model::Source>("{}"), "missing field `what` at line 1 column 2");
    EXPECT_EQ(error_of<model::Source>(R"(["a"])"),
              "invalid length 1, expected struct Source with 2 elements at line 1 column 5");
}

}  // namespace
