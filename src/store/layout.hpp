#pragma once
// The names of the store's files under the data root:
//   projects.json                     the Contents record, pretty JSON
//   runs/<project id>/<run id>.json   one run file per run, masked
//   runs/<project id>/<run id>.<step key>.events.json
//                                     the browser events of a step, masked
//   .<name>.tmp                       beside a file only while it is written

#include <string>
#include <string_view>

#include "model/enums.hpp"

namespace store::layout {

inline constexpr std::string_view projects_file = "projects.json";
inline constexpr std::string_view runs_dir = "runs";
inline constexpr std::string_view events_suffix = ".events.json";

// "{id}.json"
std::string run_file_name(std::string_view run_id);
// "{id}.{step key}.events.json"
std::string events_file_name(std::string_view run_id, model::StepKey step);

// A name that the index reads as a run: extension "json" exactly (so not
// ".JSON"), not hidden (temporary files are), and not a browser events file.
bool is_run_file_name(std::string_view name);

// The files of run `id` in a directory listing: its run file and browser
// events files ("{id}." and more), and what a killed write of one of them
// left behind (".{id}.….tmp"), which would otherwise outlive the run.
bool belongs_to_run(std::string_view name, std::string_view id);

}  // namespace store::layout
