#pragma once
// Chooses the Chromium-family browser to start: the one QUORVELLE_CHROME
// names, else the first of the usual install places, else the newest one in
// the browser test tool's cache.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser {

// What the finder looks at; `system_sources` gives the real ones.
struct FinderSources {
    std::optional<std::string> chrome;  // QUORVELLE_CHROME's bytes, when set
    std::optional<std::string> home;    // HOME's bytes, when set
    // Whether something exists at a path, following symbolic links.
    std::function<bool(const std::filesystem::path&)> exists;
};

FinderSources system_sources();

// The fixed places, in the order they are tried: each name in each of
// /usr/bin, /usr/local/bin and /snap/bin.
const std::vector<std::filesystem::path>& fixed_candidates();

error::Result<std::filesystem::path, error::Chain> find_chromium(const FinderSources& sources);
error::Result<std::filesystem::path, error::Chain> find_chromium();

}  // namespace browser
