/*
 * Checks the fixed values the desktop program starts from: its identity, its window, the origin of
 * its page and the content security policy, where the development build differs in address and
 * policy. It also checks the thread the context is built on, both its stack size and how an
 * exception there comes back as an error text. Policies are parsed into sets before they are
 * compared, so the order of directives and sources does not matter.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/context.hpp"
#include "app/csp.hpp"

namespace {

TEST(AppContext, FixesTheIdentityAndTheOneWindow) {
    auto context = app::build_context();
    EXPECT_EQ(context.identity.name, "Quorvelle");
    EXPECT_EQ(context.identity.package, "quorvelle");
    EXPECT_EQ(context.identity.version, "0.1.0");
    EXPECT_EQ(context.identity.identifier, "io.github.quorvelle");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.entry, "quorvelle://localhost/");
    EXPECT_EQ(context.page_origin, "quorvelle://localhost");
    EXPECT_EQ(context.window.width, 1180.0);
    EXPECT_EQ(context.window.height, 800.0);
    // This ties the context to the policy of its build kind; what the policy contains is checked
    // by the last test.
    EXPECT_EQ(context.content_security_policy, app::content_security_policy(app::Build::release));
}

TEST(AppContext, ADevelopmentBuildShowsTheDevelopmentServer) {
    auto context = app::build_context(app::Build::development);
    EXPECT_EQ(context.window.entry, "http://127.0.0.1:1420/");
    EXPECT_EQ(context.page_origin, "http://127.0.0.1:1420");
    EXPECT_EQ(context.content_security_policy, app::content_security_policy(app::Build::development));
    EXPECT_EQ(context.window.width, 1180.0);
}

TEST(AppContext, IsBuiltOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    // The size is read inside the callback because pthread_self() has to name the building thread,
    // not the test's own.
    auto built = app::build_on_context_thread([&stack] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return app::build_context();
    });
    ASSERT_TRUE(built);
    EXPECT_EQ(built->window.label, "main");
    // At least, not exactly: the system may give a thread more than was asked for.
    EXPECT_GE(stack, app::context_stack_bytes);
}

TEST(AppContext, AFailedBuildGivesItsOwnTextAndThePanicLine) {
    // The return type is spelled out because a body that just throws would be deduced as void. The
    // error holds the exception's text on its first line and the fixed panic line on the second.
    auto built = app::build_on_context_thread([]() -> app::AppContext { throw std::runtime_error("icon unreadable"); });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "icon unreadable\nthe generated application context panicked during creation");
}

using Directives = std::map<std::string, std::set<std::string>>;

// Cuts the policy at each ";" and then at white space, the first word being the name: "img-src
// 'self' data:" gives img-src with the set of 'self' and data:.
Directives directives_of(const std::string& text) {
    Directives directives;
    std::istringstream policy(text);
    std::string directive;
    while (std::getline(policy, directive, ';')) {
        std::istringstream words(directive);
        std::string name, source;
        words >> name;
        // A repeated directive has to be caught here, because the map would merge both into one
        // entry and the comparison could still succeed.
        EXPECT_FALSE(directives.contains(name)) << name;
        auto& sources = directives[name];
        while (words >> source) sources.insert(source);
    }
    return directives;
}

TEST(AppContentSecurityPolicy, HasEachDirectiveOnceWithItsSources) {
    Directives expected{
        {"base-uri", {"'none'"}},         {"connect-src", {"ipc:", "http://ipc.localhost"}},
        {"default-src", {"'self'"}},      {"font-src", {"'self'"}},
        {"form-action", {"'none'"}},      {"frame-ancestors", {"'none'"}},
        {"img-src", {"'self'", "data:"}}, {"object-src", {"'none'"}},
        {"script-src", {"'self'"}},       {"style-src", {"'self'", "'unsafe-inline'"}},
    };
    EXPECT_EQ(directives_of(app::content_security_policy(app::Build::release)), expected);
    // The development server's socket, and nothing else, is added.
    expected["connect-src"].insert("ws://127.0.0.1:1420");
    EXPECT_EQ(directives_of(app::content_security_policy(app::Build::development)), expected);
}

}  // namespace
