#pragma once
// What the store's crash test writes through the store, one state per write
// number n: the project's discovered values, a run of about 2 MB in one of
// three run slots, and that run's browser events. Each state is a function
// of n alone, so any file found afterwards can be told whole (and which
// write it was) or not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "model/project.hpp"
#include "model/run.hpp"
#include "workflows/catalogue.hpp"

namespace test_store_generations {

inline constexpr std::uint64_t slots = 3;

inline std::string slot_id(std::uint64_t slot) { return "slot-" + std::to_string(slot); }
inline std::uint64_t slot_of(std::uint64_t n) { return n % slots; }

// Letters only, so that no writer escapes them; the length depends on the
// parity of n, so that two writes' contents never line up.
inline std::string blob(std::uint64_t n, std::size_t size) {
    std::string out(size + (n % 2) * 4099, 'a');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + (i * 131 + n * 7) % 26);
    return out;
}

inline void change_project(model::Project& project, std::uint64_t n) {
    project.discovery_url = "https://gen" + std::to_string(n) + ".test";
    project.discovered = {{"generation", std::to_string(n)}, {"blob", blob(n, 300'000)}};
}

// The write number of a project changed by change_project, when whole.
inline std::optional<std::uint64_t> project_generation(const model::Project& project) {
    auto found = project.discovered.find("generation");
    if (found == project.discovered.end()) return std::nullopt;
    std::uint64_t n = std::stoull(found->second);
    model::Project expected = project;
    change_project(expected, n);
    if (expected != project) return std::nullopt;
    return n;
}

inline model::Run run_of(const std::string& project_id, const std::string& setup_id, std::uint64_t n) {
    model::Run run;
    run.id = slot_id(slot_of(n));
    run.project_id = project_id;
    run.setup_id = setup_id;
    run.number = static_cast<std::uint32_t>(n);
    run.started_at = static_cast<std::int64_t>(n);
    run.steps = workflows::new_steps(model::WorkflowId::AuthorizationCode);
    run.artifacts.userinfo = nlohmann::json{{"generation", n}, {"blob", blob(n, 2'000'000)}};
    run.live = true;
    return run;
}

// The run file that the store writes for run_of(..., n).
inline std::string run_file(const std::string& project_id, const std::string& setup_id, std::uint64_t n) {
    return json::to_pretty(mask::for_disk(run_of(project_id, setup_id, n)));
}

inline std::vector<nlohmann::json> events_of(std::uint64_t n) {
    return {nlohmann::json{{"method", "Page.frameNavigated"}, {"generation", n}, {"blob", blob(n, 200'000)}}};
}

// The browser events file that the store writes for events_of(n).
inline std::string events_file(std::uint64_t n) { return json::to_compact(mask::mask(nlohmann::json(events_of(n)))); }

}  // namespace test_store_generations
