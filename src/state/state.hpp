#pragma once
// The application state that start-up creates and every command receives.

#include "state/app_state.hpp"
#include "store/store.hpp"

namespace state {

using AppState = BasicAppState<store::Store>;

}  // namespace state
