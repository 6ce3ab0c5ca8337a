/*
 * Builds and recognises the file names of a project's run directory by plain string comparison, so
 * that writing, indexing and deleting agree on them.
 */
#include "store/layout.hpp"

namespace store::layout {

std::string run_file_name(std::string_view run_id) { return std::string(run_id) + ".json"; }

std::string events_file_name(std::string_view run_id, model::StepKey step) {
    return std::string(run_id) + "." + std::string(model::name_of(step)) + std::string(events_suffix);
}

bool is_run_file_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != "json") return false;
    return !name.ends_with(events_suffix);
}

bool belongs_to_run(std::string_view name, std::string_view id) {
    // The dot closes the id, which has none itself once checked: r1 matches r1.json but not
    // r10.json.
    const std::string own = std::string(id) + ".";
    if (name.starts_with(own)) return true;
    return name.starts_with("." + own) && name.ends_with(".tmp");
}

}  // namespace store::layout
