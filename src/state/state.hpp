#pragma once
// The application state that start-up creates and every command receives.

#include "state/app_state.hpp"

namespace state {

// Holds the place of the project store until it joins the state: a store
// with no projects and no runs.
struct PendingStore {
    void strip_cookie_values() {}
};

using AppState = BasicAppState<PendingStore>;

}  // namespace state
