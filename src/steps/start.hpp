#pragma once
// The start of a run: a whole new run built from its project and setup, or
// configured as an earlier run was. The store numbers it and writes it once
// (Store::create_run); nothing here touches a file.

#include <cstdint>

#include "model/project.hpp"
#include "model/run.hpp"

namespace steps {

// A new live run of `setup` in `project`, numbered `number`: a new id, the
// start time, new values, fresh steps, the project's discovery address,
// endpoints and discovered values, the setup's resolved client settings and
// PKCE option, and its Configure status set.
model::Run start_run(const model::Project& project, const model::Setup& setup, std::uint32_t number);

// The same, but configured as `earlier` was. Only what was configured comes
// over (the discovery address, the configuration, the discovered values);
// numbering, values, steps and the PKCE option stay the new run's own. A run
// read back from disk holds masks where its secret values were: the setup's
// values are taken instead of the mask (settings::keep_stored_secrets).
model::Run start_run_from(const model::Project& project, const model::Setup& setup, std::uint32_t number,
                          model::Run earlier);

}  // namespace steps
