// The desktop program's rules that need no window: where the page may go,
// its colour scheme, and where the web view keeps its data.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/colour_scheme.hpp"
#include "app/origin.hpp"
#include "app/web_data.hpp"

namespace {

// An address is at the origin when scheme, host and port agree; user name, path, query and
// fragment play no part. The scheme's case is ignored, as the QUORVELLE row shows. The page's own
// scheme has no default port, so ":80" makes another origin there, and "localhost.evil" shows that
// comparing the beginning of the text would not do.
TEST(AppOrigin, OnlyThePagesOwnOriginIsAtIt) {
    struct Case {
        const char* address;
        const char* origin;
        bool at;
    };
    const Case cases[] = {
        {"quorvelle://localhost/", "quorvelle://localhost", true},
        {"quorvelle://localhost/index.html#runs", "quorvelle://localhost", true},
        {"QUORVELLE://localhost/assets/x.js?v=1", "quorvelle://localhost", true},
        // The host of a scheme of its own is opaque: its case counts.
        {"quorvelle://LocalHost/", "quorvelle://localhost", false},
        {"quorvelle://user@localhost/", "quorvelle://localhost", true},
        {"quorvelle://localhost:80/", "quorvelle://localhost", false},
        {"quorvelle://localhost.evil/", "quorvelle://localhost", false},
        {"quorvelle://other/", "quorvelle://localhost", false},
        {"http://localhost/", "quorvelle://localhost", false},
        {"http://127.0.0.1:4010/auth", "quorvelle://localhost", false},
        {"file:///etc/passwd", "quorvelle://localhost", false},
        {"about:blank", "quorvelle://localhost", false},
        {"data:text/html,hi", "quorvelle://localhost", false},
        {"javascript:alert(1)", "quorvelle://localhost", false},
        {"", "quorvelle://localhost", false},
        {"not a url", "quorvelle://localhost", false},
        {"http://127.0.0.1:1420/", "http://127.0.0.1:1420", true},
        {"http://127.0.0.1:1420/src/main.ts", "http://127.0.0.1:1420", true},
        {"http://127.0.0.1:1421/", "http://127.0.0.1:1420", false},
        {"http://localhost:1420/", "http://127.0.0.1:1420", false},
        {"ws://127.0.0.1:1420/", "http://127.0.0.1:1420", false},
        {"https://127.0.0.1:1420/", "http://127.0.0.1:1420", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::at_origin(c.address, c.origin), c.at) << c.address;
    EXPECT_EQ(app::origin_of("http://127.0.0.1:80/x"), "http://127.0.0.1") << "the default port is left out";
    // An address without an origin of its own gives no value, so callers have to handle that case
    // apart from a mismatch.
    EXPECT_EQ(app::origin_of("about:blank"), std::nullopt);
    // The pattern is wider than the origin, since the port is dropped: it covers pages on other
    // ports of the same host, and at_origin is what tells those apart.
    EXPECT_EQ(app::script_pattern("quorvelle://localhost"), "quorvelle://localhost/*");
    EXPECT_EQ(app::script_pattern("http://127.0.0.1:1420"), "http://127.0.0.1/*") << "a pattern names no port";
    // The colons inside the brackets belong to the address, so the port has to be looked for after
    // the closing bracket.
    EXPECT_EQ(app::script_pattern("http://[::1]:1420"), "http://[::1]/*");
}

// The sources are asked in order. The portal decides with 0, 1 or 2, and any other value or no
// answer passes the question on. Then a non-empty GTK_THEME counts, then the theme's name and the
// dark variant setting. "Adwaita" as a mere theme name is GTK's default and states no preference,
// hence dark, while the same name in GTK_THEME is a choice, hence light.
TEST(AppColourScheme, FollowsThePortalThenTheGtkThemeAndIsDarkWithoutAPreference) {
    using app::ColourScheme;
    struct Case {
        // Empty when the portal gave no answer, which is not the same as 0, its answer for no
        // preference.
        std::optional<std::uint32_t> portal;
        // The value of GTK_THEME, empty when it is not set.
        std::optional<std::string> variable;
        std::string theme;
        bool prefers_dark;
        ColourScheme expected;
        const char* why;
    };
    const Case cases[] = {
        {1u, std::nullopt, "Adwaita", false, ColourScheme::dark, "the portal prefers dark"},
        {2u, std::nullopt, "Adwaita-dark", true, ColourScheme::light, "the portal rules over the theme"},
        {0u, std::nullopt, "Adwaita", false, ColourScheme::dark, "the portal states no preference"},
        {0u, std::nullopt, "HighContrast", false, ColourScheme::dark, "no preference, whatever the theme"},
        {7u, std::nullopt, "HighContrast", false, ColourScheme::light, "an unknown portal value: the theme speaks"},
        {std::nullopt, std::nullopt, "Adwaita", false, ColourScheme::dark, "GTK's own default: no preference"},
        {std::nullopt, std::nullopt, "", false, ColourScheme::dark, "no theme at all"},
        {std::nullopt, std::nullopt, "Adwaita", true, ColourScheme::dark, "a dark variant asked for"},
        {std::nullopt, std::nullopt, "Arc-Dark", false, ColourScheme::dark, "a dark theme"},
        {std::nullopt, std::nullopt, "Greybird", false, ColourScheme::light, "a chosen light theme"},
        {std::nullopt, "Adwaita", "Adwaita", false, ColourScheme::light, "GTK_THEME chooses the light theme"},
        {std::nullopt, "Adwaita:dark", "Adwaita", false, ColourScheme::dark, "GTK_THEME chooses the dark variant"},
        {std::nullopt, "", "Greybird", false, ColourScheme::light, "an empty GTK_THEME is none"},
    };
    for (const auto& c : cases) {
        // Filled by position, so the order here has to follow the members of DesktopLook.
        app::DesktopLook look{c.portal, c.variable, c.theme, c.prefers_dark};
        EXPECT_EQ(app::choose_colour_scheme(look), c.expected) << c.why;
    }
}

// The ending "-dark" is cut in whatever case it is written: "Foo-DARK" leaves "Foo". The hyphen is
// part of it, so "Darkness" has no light sibling, and a name without the ending gives no value
// rather than itself.
TEST(AppColourScheme, ALightPreferenceTakesTheLightSiblingOfAThemeNamedDarkInAnyCase) {
    EXPECT_EQ(app::light_sibling("Adwaita-dark"), "Adwaita");
    EXPECT_EQ(app::light_sibling("Arc-Dark"), "Arc") << "judged dark as the colour scheme judges it";
    EXPECT_EQ(app::light_sibling("Foo-DARK"), "Foo");
    EXPECT_EQ(app::light_sibling("Greybird"), std::nullopt);
    EXPECT_EQ(app::light_sibling("Darkness"), std::nullopt);
}

TEST(AppWebData, LivesBesideTheDataDirectoryNeverInsideIt) {
    std::map<std::string, std::string> variables{{"HOME", "/home/ada"}};
    // The lookup holds the map by reference, so each later assignment to it changes what this same
    // environment answers. The second function gives nothing, which leaves the map as the one
    // source of a home directory.
    files::UserEnvironment env{[&](const std::string& name) -> std::optional<std::string> {
                                   auto found = variables.find(name);
                                   if (found == variables.end()) return std::nullopt;
                                   return found->second;
                               },
                               []() -> std::optional<std::string> { return std::nullopt; }};
    auto dirs = app::web_data_dirs(env, "io.github.quorvelle");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->data, "/home/ada/.local/share/io.github.quorvelle.webview");
    EXPECT_EQ(dirs->cache, "/home/ada/.cache/io.github.quorvelle.webview");
    // Taken from the same environment, so that both paths rest on the same base directory.
    auto data_root = files::AppPaths("io.github.quorvelle", env).app_data_dir();
    ASSERT_TRUE(data_root);
    // The two checks together make the directories siblings: /home/ada/.local/share holds the data
    // root and the web view's directory side by side.
    EXPECT_NE(dirs->data.parent_path(), *data_root);
    EXPECT_EQ(dirs->data.parent_path(), data_root->parent_path());

    // The XDG variables replace the defaults under HOME, the data and the cache directory each by
    // its own variable.
    variables = {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/xdg/data"}, {"XDG_CACHE_HOME", "/xdg/cache"}};
    dirs = app::web_data_dirs(env, "io.github.quorvelle");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->data, "/xdg/data/io.github.quorvelle.webview");
    EXPECT_EQ(dirs->cache, "/xdg/cache/io.github.quorvelle.webview");

    // The fallback is the default under HOME; the relative path is not resolved against the
    // working directory.
    variables = {{"HOME", "/home/ada"}, {"XDG_CACHE_HOME", "relative/cache"}};
    dirs = app::web_data_dirs(env, "io.github.quorvelle");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->cache, "/home/ada/.cache/io.github.quorvelle.webview") << "a relative XDG path is ignored";

    // Without a base the call fails, instead of giving a path that starts at the root or the
    // working directory.
    variables.clear();
    EXPECT_FALSE(app::web_data_dirs(env, "io.github.quorvelle")) << "no home, no directories";
}

}  // namespace
