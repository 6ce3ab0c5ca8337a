#pragma once
// The browser slot: one front-channel step at a time drives a browser, and
// `cancel_step` can stop it. A step claims the slot and gets the receiving
// end of a one-shot cancel signal; cancelling takes the sender out of the
// slot and fires it, which frees the slot at once, so a new step may claim
// it while the cancelled one is still closing its browser. Each claim knows
// its own ticket, so a late release never frees a newer claim.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "async/oneshot.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "state/guarded.hpp"

namespace state {

// The signal carries no value: a sent Unit means cancelled, and so does a
// sender released without sending.
using CancelSender = async::OneshotSender<error::Unit>;
using CancelReceiver = async::OneshotReceiver<error::Unit>;

class BrowserSlot;

// Proof that a step holds the slot. Destroying it (or `release`) frees the
// slot if it still holds this claim's sender; the sender is then released
// without a signal. It never fails.
class BrowserClaim {
public:
    BrowserClaim(BrowserClaim&& other) noexcept;
    BrowserClaim& operator=(BrowserClaim&& other) noexcept;
    BrowserClaim(const BrowserClaim&) = delete;
    BrowserClaim& operator=(const BrowserClaim&) = delete;
    ~BrowserClaim() { release(); }

    void release() noexcept;

private:
    friend class BrowserSlot;
    BrowserClaim(BrowserSlot& slot, std::uint64_t ticket) : slot_(&slot), ticket_(ticket) {}

    BrowserSlot* slot_;
    std::uint64_t ticket_;
};

struct ClaimedBrowser {
    BrowserClaim claim;
    CancelReceiver cancelled;
};

class BrowserSlot {
public:
    // "browser_unavailable" "a browser is already open for a step: finish or
    // cancel it first" while a claim holds the slot; the lock message when
    // the lock is broken.
    error::AppResult<ClaimedBrowser> claim();
    // Fires the holder's signal and empties the slot; nothing when empty.
    error::AppResult<error::Unit> cancel();

    // Whether a claim holds the slot; false when the lock is broken.
    bool held() const;

    // Claims handed out and not yet released, a cancelled one among them:
    // a step that still closes its browser or stores its outcome.
    std::uint64_t open_claims() const;
    // Waits up to `limit` until no claim is open; true when none is.
    bool wait_released(std::chrono::steady_clock::duration limit) const;

private:
    friend class BrowserClaim;
    friend struct BrowserSlotTestAccess;

    struct Holder {
        std::optional<CancelSender> sender;
        std::uint64_t ticket = 0;  // of the claim whose sender is in the slot
        std::uint64_t issued = 0;  // tickets handed out so far
    };

    void release(std::uint64_t ticket) noexcept;
    void count_released() noexcept;

    // The count of open claims, apart from the holder's lock: a claim is
    // counted out after it has freed the slot.
    struct Open {
        mutable std::mutex mutex;
        mutable std::condition_variable released;
        std::uint64_t claims = 0;
    };

    mutable Guarded<Holder> holder_;
    Open open_;
};

}  // namespace state
