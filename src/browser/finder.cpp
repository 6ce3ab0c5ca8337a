/*
 * Locates a browser executable by trying the environment's explicit path, then a fixed list of
 * install paths, then a cache directory under the home directory. Candidates are tested through
 * the `exists` function in FinderSources, so a caller can supply its own inputs; `system_sources`
 * fills them from the real environment and file system.
 */
#include "browser/finder.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "text/utf8.hpp"

namespace browser {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// An environment value counts only when it is valid Unicode text.
const std::string* text_of(const std::optional<std::string>& value) {
    // The pointer refers into the caller's optional and is valid only as long as that is.
    if (!value || !text::utf8::is_valid(*value)) return nullptr;
    return &*value;
}

// The newest browser in the test tool's cache under `home`, if any.
std::optional<fs::path> cached_browser(const fs::path& home, const FinderSources& sources) {
    static const char* const inside[] = {
        "chrome-win/chrome.exe",
        "chrome-win64/chrome.exe",
        "chrome-linux/chrome",
        "chrome-linux64/chrome",
        "chrome-mac/Chromium.app/Contents/MacOS/Chromium",
    };
    std::vector<fs::path> found;
    std::error_code failed;
    // With an error code, a missing cache directory means no result instead of an exception.
    fs::directory_iterator entries(home / ".cache" / "ms-playwright", failed);
    if (failed) return std::nullopt;
    for (; entries != fs::directory_iterator(); entries.increment(failed)) {
        // A listing error ends the loop, but candidates already found still count.
        if (failed) break;
        const fs::path& entry = entries->path();
        // The hyphen matters: "chromium-1100" passes, "chromium_headless_shell-1100" does not.
        if (!text::utf8::clean(entry.filename().native()).starts_with("chromium-")) continue;
        for (const char* relative : inside) {
            fs::path candidate = entry / relative;
            if (sources.exists(candidate)) found.push_back(std::move(candidate));
        }
    }
    // max_element returns the end iterator for an empty range, which must not be dereferenced.
    if (found.empty()) return std::nullopt;
    // Paths compare component by component, each as bytes.
    return *std::max_element(found.begin(), found.end());
}

}  // namespace

FinderSources system_sources() {
    return {environment("QUORVELLE_CHROME"), environment("HOME"), [](const fs::path& path) {
                std::error_code failed;
                // An error, such as a directory that may not be searched, counts as not existing.
                return fs::exists(path, failed);
            }};
}

const std::vector<fs::path>& fixed_candidates() {
    // Built once, on first use, so the returned reference stays valid.
    static const std::vector<fs::path> candidates = [] {
        std::vector<fs::path> out;
        for (const char* name :
             {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge"})
            for (const char* directory : {"/usr/bin", "/usr/local/bin", "/snap/bin"})
                out.push_back(fs::path(directory) / name);
        // Names take precedence over directories: /snap/bin/google-chrome is tried before
        // /usr/bin/google-chrome-stable.
        return out;
    }();
    return candidates;
}

error::Result<fs::path, error::Chain> find_chromium(const FinderSources& sources) {
    if (const std::string* chosen = text_of(sources.chrome)) {
        if (sources.exists(*chosen)) return fs::path(*chosen);
        // A chosen path that does not exist is an error, not a reason to fall back to another
        // browser.
        return error::fail(error::Chain("QUORVELLE_CHROME points at " + *chosen + ", which does not exist"));
    }
    for (const auto& candidate : fixed_candidates())
        if (sources.exists(candidate)) return candidate;
    if (const std::string* home = text_of(sources.home))
        if (auto cached = cached_browser(*home, sources)) return *cached;
    return error::fail(error::Chain(
        "no Chrome, Chromium or Edge was found on this computer. Install Chrome, or set QUORVELLE_CHROME to a "
        "Chromium's path"));
}

error::Result<fs::path, error::Chain> find_chromium() { return find_chromium(system_sources()); }

}  // namespace browser
