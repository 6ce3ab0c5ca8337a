#include <gtest/gtest.h>

#include "protocol/requests.hpp"

namespace {

TEST(BasicAuth, FormEncodesBothHalvesBeforeBase64) {
    // "a+b:c%3Ad" in Base64.
    EXPECT_EQ(protocol::requests::basic_auth("a b", "c:d").view(), "Basic YStiOmMlM0Fk");
    EXPECT_EQ(protocol::requests::basic_auth("", "").view(), "Basic Og==");
    // "*-._" stay, every other byte is escaped in upper-case hex.
    EXPECT_EQ(protocol::requests::basic_auth("*-._", "\xC3\xA9/").view(), "Basic Ki0uXzolQzMlQTklMkY=");
}

}  // namespace
