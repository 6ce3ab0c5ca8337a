// Choosing the browser: QUORVELLE_CHROME alone when it is set, then the
// fixed places (names before directories), then the newest browser in the
// test tool's cache.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browser/finder.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The text expected when no source yields a browser; the tests put "err " in front, as outcome()
// does.
const std::string nothing_found =
    "no Chrome, Chromium or Edge was found on this computer. Install Chrome, or set QUORVELLE_CHROME to a "
    "Chromium's path";

// Sources where exactly `present` exists.
browser::FinderSources sources(std::optional<std::string> chrome, std::set<std::string> present,
                               std::optional<std::string> home = std::nullopt) {
    // The predicate stands in for the file system and knows only the listed paths, so browsers
    // installed on the test machine cannot change a result.
    return {std::move(chrome), std::move(home),
            [present = std::move(present)](const fs::path& path) { return present.count(path.string()) > 0; }};
}

std::string outcome(const browser::FinderSources& from) {
    auto found = browser::find_chromium(from);
    return found ? found->string() : "err " + found.error().text();
}

TEST(FindChromium, QuorvelleChromeDecidesAloneWhenSet) {
    struct Case {
        std::optional<std::string> chrome;
        std::set<std::string> present;
        std::string outcome;
    };
    // A path that is set but missing is an error, even though a fixed place would have had a
    // browser. The invalid byte \xff makes the value count as unset, and the search goes on to the
    // fixed places.
    const Case cases[] = {
        {"/opt/my/chrome", {"/opt/my/chrome", "/usr/bin/google-chrome"}, "/opt/my/chrome"},
        {"/opt/missing",
         {"/usr/bin/google-chrome"},
         "err QUORVELLE_CHROME points at /opt/missing, which does not exist"},
        {"", {"/usr/bin/google-chrome"}, "err QUORVELLE_CHROME points at , which does not exist"},
        // A value that is not valid Unicode counts as unset.
        {std::string("/opt/\xff"), {"/usr/bin/chromium"}, "/usr/bin/chromium"},
        {std::nullopt, {"/usr/bin/chromium"}, "/usr/bin/chromium"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(sources(c.chrome, c.present)), c.outcome) << c.chrome.value_or("<unset>");
}

TEST(FindChromium, TriesEachNameInEveryDirectoryBeforeTheNextName) {
    struct Case {
        std::set<std::string> present;
        std::string chosen;
    };
    // In the first case google-chrome wins from /usr/local/bin although /usr/bin has chromium,
    // because the name outranks the directory. The last case holds paths that are not candidates
    // at all.
    const Case cases[] = {
        {{"/usr/bin/chromium", "/usr/local/bin/google-chrome"}, "/usr/local/bin/google-chrome"},
        {{"/snap/bin/google-chrome-stable", "/usr/bin/chromium"}, "/snap/bin/google-chrome-stable"},
        {{"/usr/bin/microsoft-edge", "/snap/bin/chromium-browser"}, "/snap/bin/chromium-browser"},
        {{"/snap/bin/microsoft-edge"}, "/snap/bin/microsoft-edge"},
        {{"/usr/bin/firefox", "/opt/google/chrome/chrome"}, "err " + nothing_found},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(sources(std::nullopt, c.present)), c.chosen);
    // The found cases above use five names and three directories, which makes 15 combinations.
    // Adding a name or a directory changes this number.
    EXPECT_EQ(browser::fixed_candidates().size(), 15u);
}

TEST(FindChromium, FallsBackToTheGreatestPathInTheTestToolsCache) {
    test_files::TempDir home;
    const fs::path cache = home.path() / ".cache" / "ms-playwright";
    // firefox-1 sorts after every chromium directory, so it would win if the search did not pass
    // over other browsers.
    for (const char* browser : {"chromium-999/chrome-linux/chrome", "chromium-1200/chrome-linux/chrome",
                                "chromium/chrome-linux64/chrome", "firefox-1/chrome-linux/chrome"})
        test_files::write_file(cache / browser, "", true);
    // This name sorts above chromium-999 and would be chosen by name alone; having no executable
    // inside rules it out.
    fs::create_directories(cache / "chromium-9999");  // nothing inside

    // Looks at the real disk but only below the temporary home, which hides browsers installed in
    // the machine's fixed places.
    const auto real_under_home = [&](const fs::path& path) {
        return path.string().starts_with(home.path().string()) && fs::exists(path);
    };
    browser::FinderSources from{std::nullopt, home.path().string(), real_under_home};
    // Compared by component as bytes: "chromium-999" > "chromium-1200".
    EXPECT_EQ(outcome(from), (cache / "chromium-999/chrome-linux/chrome").string());

    // With the same browser directory, the next component decides: "chrome-linux64" extends
    // "chrome-linux" and so compares greater.
    test_files::write_file(cache / "chromium-999/chrome-linux64/chrome", "", true);
    EXPECT_EQ(outcome(from), (cache / "chromium-999/chrome-linux64/chrome").string());

    // A fixed place still comes first.
    browser::FinderSources with_fixed{std::nullopt, home.path().string(), [&](const fs::path& path) {
                                          return path == "/usr/bin/chromium" || real_under_home(path);
                                      }};
    EXPECT_EQ(outcome(with_fixed), "/usr/bin/chromium");
}

// A home without a cache, a home that is not valid Unicode and no home at all end in the same
// not-found message. None of them is an error of its own kind.
TEST(FindChromium, IgnoresAMissingCacheOrAnInvalidHome) {
    test_files::TempDir home;
    EXPECT_EQ(outcome(sources(std::nullopt, {}, home.path().string())), "err " + nothing_found);
    EXPECT_EQ(outcome(sources(std::nullopt, {}, std::string("/home/\xfe"))), "err " + nothing_found);
    EXPECT_EQ(outcome(sources(std::nullopt, {})), "err " + nothing_found);
}

}  // namespace
