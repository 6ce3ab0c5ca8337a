#pragma once

// A gtest fixture base with one test provider per test suite:
//
//   class TokenTest : public testing_support::ProviderTest {};
//   TEST_F(TokenTest, ...) { provider().token_endpoint() ... }
//
// A suite that wants other options hides SetUpTestSuite:
//   static void SetUpTestSuite() { start_provider({.auto_interactions = true}); }

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "provider.hpp"

namespace testing_support {

class ProviderTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { start_provider({}); }
    static void TearDownTestSuite() { running().reset(); }

protected:
    static void start_provider(const ProviderOptions& options) {
        start_error() = {};
        running().reset();
        try {
            running() = std::make_unique<ProviderProcess>(options);
        } catch (const std::exception& error) {
            start_error() = error.what();
        }
    }

    void SetUp() override { ASSERT_TRUE(running()) << start_error(); }

    // Throws (a failure of the test, not a crash) when the provider did not
    // start: fixtures read it in their constructors, before SetUp.
    static ProviderProcess& provider() {
        if (!running()) throw std::runtime_error("the test provider did not start: " + start_error());
        return *running();
    }

private:
    static std::unique_ptr<ProviderProcess>& running() {
        static std::unique_ptr<ProviderProcess> process;
        return process;
    }
    static std::string& start_error() {
        static std::string text;
        return text;
    }
};

// The same with a provider that finishes login and consent by itself, so that
// a browser's sign-in runs through without a person.
class SignInProviderTest : public ProviderTest {
public:
    static void SetUpTestSuite() {
        ProviderOptions options;
        options.auto_interactions = true;
        start_provider(options);
    }
};

}  // namespace testing_support
