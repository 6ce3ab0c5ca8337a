#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "state/app_state.hpp"
#include "state/browser_slot.hpp"
#include "state/guarded.hpp"

namespace state {

// Breaks the slot's lock the only way a lock breaks: an operation that
// fails abnormally while holding it.
struct BrowserSlotTestAccess {
    static void break_lock(BrowserSlot& slot) {
        EXPECT_THROW((void)slot.holder_.with([](BrowserSlot::Holder&) -> error::AppResult<error::Unit> {
            throw std::logic_error("fault under the browser lock");
        }),
                     std::logic_error);
    }
};

}  // namespace state

namespace {

using error::AppResult;
using error::ErrorCode;
using error::Unit;

const error::AppError lock_message{ErrorCode::Failed, "a lock was poisoned by an earlier panic: restart Quorvelle"};

// Fails abnormally while holding the lock of `guarded`.
template <class T> void break_it(state::Guarded<T>& guarded) {
    EXPECT_THROW((void)guarded.with([](T&) -> AppResult<Unit> { throw std::runtime_error("fault"); }),
                 std::runtime_error);
}

TEST(Guarded, PassesTheOperationsAnswerOnUnchanged) {
    state::Guarded<std::vector<int>> numbers(3, 7);
    auto sum = numbers.with([](std::vector<int>& v) -> AppResult<int> {
        v.push_back(1);
        return v[0] + v[1] + v[2] + v[3];
    });
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 22);

    // An AppError is an answer like any other: it breaks nothing.
    auto refused = numbers.with(
        [](std::vector<int>&) -> AppResult<int> { return error::fail(error::AppError::invalid("not this one")); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), error::AppError::invalid("not this one"));
    EXPECT_FALSE(numbers.broken());
    EXPECT_TRUE(numbers.with([](std::vector<int>& v) -> AppResult<std::size_t> { return v.size(); }));
}

TEST(Guarded, AnExceptionUnderTheLockBreaksItForGood) {
    state::Guarded<int> counter(0);
    break_it(counter);
    EXPECT_TRUE(counter.broken());
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool ran = false;
        auto after = counter.with([&](int& value) -> AppResult<int> {
            ran = true;
            return ++value;
        });
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error(), lock_message);
        EXPECT_FALSE(ran) << "the operation must not run on a broken lock";
    }
    bool ran = false;
    counter.unless_broken([&](int&) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(Guarded, UnlessBrokenSwallowsAFaultButMarksTheLock) {
    state::Guarded<int> counter(0);
    counter.unless_broken([](int& value) { ++value; });
    EXPECT_EQ(*counter.with([](int& value) -> AppResult<int> { return value; }), 1);
    counter.unless_broken([](int&) { throw std::runtime_error("fault in a release"); });
    EXPECT_TRUE(counter.broken());
}

// What a cancel receiver sees: "signal" (a sent signal), "released" (the
// sender went away without sending).
std::string outcome_of(state::CancelReceiver& receiver) {
    boost::asio::io_context io;
    std::optional<std::string> seen;
    receiver.receive(
        boost::asio::bind_executor(io, [&](std::optional<Unit> signal) { seen = signal ? "signal" : "released"; }));
    io.run();
    return seen.value_or("nothing");
}

TEST(BrowserSlot, OneClaimAtATime) {
    state::BrowserSlot slot;
    EXPECT_FALSE(slot.held());
    auto first = slot.claim();
    ASSERT_TRUE(first);
    EXPECT_TRUE(slot.held());

    auto second = slot.claim();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), (error::AppError{ErrorCode::BrowserUnavailable,
                                               "a browser is already open for a step: finish or cancel it first"}));
    EXPECT_TRUE(slot.held()) << "a refused claim leaves the holder alone";

    first->claim.release();
    EXPECT_FALSE(slot.held());
    EXPECT_EQ(outcome_of(first->cancelled), "released");
    EXPECT_TRUE(slot.claim()) << "after a step ends the next one claims the slot";
}

TEST(BrowserSlot, AClaimReleasesTheSlotWhenDestroyed) {
    state::BrowserSlot slot;
    {
        auto claimed = slot.claim();
        ASSERT_TRUE(claimed);
    }
    EXPECT_FALSE(slot.held());
}

TEST(BrowserSlot, CancelWithoutAStepSucceedsAndChangesNothing) {
    state::BrowserSlot slot;
    EXPECT_TRUE(slot.cancel());
    EXPECT_TRUE(slot.cancel());
    EXPECT_FALSE(slot.held());
}

TEST(BrowserSlot, CancelSignalsTheHolderAndFreesTheSlotAtOnce) {
    state::BrowserSlot slot;
    auto first = slot.claim();
    ASSERT_TRUE(first);
    ASSERT_TRUE(slot.cancel());
    EXPECT_FALSE(slot.held());
    EXPECT_EQ(outcome_of(first->cancelled), "signal");

    EXPECT_EQ(slot.open_claims(), 1u) << "the cancelled step still closes its browser";

    // A new step claims while the cancelled one is still closing its browser;
    // the late release of the first claim leaves the new holder alone.
    auto second = slot.claim();
    ASSERT_TRUE(second);
    EXPECT_EQ(slot.open_claims(), 2u);
    first->claim.release();
    first->claim.release();  // a second release counts nothing
    EXPECT_TRUE(slot.held());
    EXPECT_EQ(slot.open_claims(), 1u);

    // A second cancel reaches the new step.
    ASSERT_TRUE(slot.cancel());
    EXPECT_EQ(outcome_of(second->cancelled), "signal");
    EXPECT_TRUE(slot.cancel()) << "the slot is empty again: nothing to cancel";
    second->claim.release();
    EXPECT_EQ(slot.open_claims(), 0u);
}

TEST(BrowserSlot, CancelAfterTheReceiverIsGoneStillSucceeds) {
    state::BrowserSlot slot;
    auto claimed = slot.claim();
    ASSERT_TRUE(claimed);
    { state::CancelReceiver gone = std::move(claimed->cancelled); }
    EXPECT_TRUE(slot.cancel());
    EXPECT_FALSE(slot.held());
}

TEST(BrowserSlot, ABrokenLockRefusesClaimsAndCancelsAndReleasesNothing) {
    state::BrowserSlot slot;
    auto claimed = slot.claim();
    ASSERT_TRUE(claimed);
    state::BrowserSlotTestAccess::break_lock(slot);

    auto again = slot.claim();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), lock_message);
    auto cancelled = slot.cancel();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), lock_message);
    claimed->claim.release();  // does nothing and reports nothing
}

struct FakeStore {
    std::vector<std::string> names;
};

using TestState = state::BasicAppState<FakeStore>;

model::Project project_with_setups() {
    model::Project project;
    project.id = "p1";
    project.setups.resize(2);
    project.setups[0].id = "s1";
    project.setups[1].id = "s2";
    return project;
}

TEST(AppState, TheLocksBreakIndependently) {
    TestState app(FakeStore{{"one"}});
    EXPECT_THROW((void)app.with_store([](FakeStore&) -> AppResult<Unit> { throw std::runtime_error("fault"); }),
                 std::runtime_error);

    auto names = app.with_store([](FakeStore& store) -> AppResult<std::size_t> { return store.names.size(); });
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), lock_message);

    // The session and the browser slot still work.
    EXPECT_TRUE(app.with_session([](state::Session& session) -> AppResult<Unit> {
        session.keep_cookie_values = true;
        return Unit{};
    }));
    EXPECT_TRUE(app.seen(project_with_setups()));
    EXPECT_TRUE(app.cancel_browser());
    EXPECT_TRUE(app.claim_browser());
}

TEST(AppState, SeenMarksTheCopyFromTheSessionNow) {
    TestState app(FakeStore{});
    ASSERT_TRUE(app.with_session([](state::Session& session) -> AppResult<Unit> {
        session.set_client_secret(model::Holder::project("p1"), crypto::SecretString("shared"));
        session.set_client_secret(model::Holder::setup("s2"), crypto::SecretString("own"));
        return session.set_private_key(model::Holder::setup("s1"), crypto::SecretString("-----BEGIN PRIVATE KEY-----"));
    }));
    model::Project stored = project_with_setups();
    auto seen = app.seen(stored);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->has_client_secret);
    EXPECT_FALSE(seen->has_private_key);
    EXPECT_FALSE(seen->setups[0].has_client_secret) << "a setup's flag counts only its own secret";
    EXPECT_TRUE(seen->setups[0].has_private_key);
    EXPECT_TRUE(seen->setups[1].has_client_secret);
    EXPECT_FALSE(stored.has_client_secret) << "only the copy that goes to the page is marked";
}

TEST(AppState, SeenWithABrokenSessionLockDiscardsTheProject) {
    TestState app(FakeStore{});
    EXPECT_THROW((void)app.with_session([](state::Session&) -> AppResult<Unit> { throw std::bad_alloc(); }),
                 std::bad_alloc);
    auto seen = app.seen(project_with_setups());
    ASSERT_FALSE(seen);
    EXPECT_EQ(seen.error(), lock_message);
    EXPECT_TRUE(app.with_store([](FakeStore&) -> AppResult<Unit> { return Unit{}; }));
}

}  // namespace
