#pragma once
// The one object that every command receives: the store, the session of
// secrets and the browser slot, each behind a lock of its own. No operation
// holds two of the locks: a command takes them one after the other, each for
// the span of one operation, so no lock order is needed.

#include <functional>
#include <utility>

#include "error/app_error.hpp"
#include "error/result.hpp"
#include "model/project.hpp"
#include "state/browser_slot.hpp"
#include "state/guarded.hpp"
#include "state/session.hpp"

namespace state {

template <class Store> class BasicAppState {
public:
    // The store opened at start-up; an empty session and an empty slot.
    explicit BasicAppState(Store store) : store_(std::move(store)) {}

    BasicAppState(const BasicAppState&) = delete;
    BasicAppState& operator=(const BasicAppState&) = delete;

    // Runs an operation on the store under the store lock; its AppResult
    // comes back unchanged, or the lock message when the lock is broken.
    template <class Operation> auto with_store(Operation&& operation) {
        return store_.with(std::forward<Operation>(operation));
    }

    template <class Operation> auto with_session(Operation&& operation) {
        return session_.with(std::forward<Operation>(operation));
    }

    // The project as it goes to the page: its and its setups' secret flags
    // set from the session now. Only the copy changes, never the store's
    // record. Called after the store lock is released.
    error::AppResult<model::Project> seen(model::Project project) {
        return session_.with([&](state::Session& session) -> error::AppResult<model::Project> {
            return session.annotate(std::move(project));
        });
    }

    error::AppResult<ClaimedBrowser> claim_browser() { return browser_.claim(); }
    error::AppResult<error::Unit> cancel_browser() { return browser_.cancel(); }

    const BrowserSlot& browser() const { return browser_; }

private:
    Guarded<Store> store_;
    Guarded<state::Session> session_;
    BrowserSlot browser_;
};

}  // namespace state
