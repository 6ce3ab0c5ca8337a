#pragma once
// A run read back from disk holds the mask in place of every secret parameter
// value. Neither saving such a run's configuration into its setup or project
// nor starting a new run from it may take the mask for a value: where the run
// holds a masked value, the value that the setup has now is kept instead.

#include "model/run_config.hpp"

namespace settings {

// Each parameter of `run`'s two extra lists whose value holds the mask takes
// the value of the first parameter of the same list in `stored` (the setup's
// resolved settings) not yet taken, with the same name, whose masked disk form
// is the run's value. A masked value without such a counterpart stays: there
// is nothing real to keep.
void keep_stored_secrets(model::ClientConfig& run, const model::ClientConfig& stored);

}  // namespace settings
