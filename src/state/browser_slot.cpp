/*
 * Keeps two records of a claim under separate locks: the cancel sender in `holder_`, which says
 * whether the slot is taken, and the count in `open_`, which says how many steps have yet to
 * finish. `claim` fills both, `cancel` empties only the first, and releasing the claim settles
 * both. The count can therefore exceed one while a cancelled step winds down beside its successor.
 */
#include "state/browser_slot.hpp"

#include <mutex>
#include <utility>

#include "error/try.hpp"

namespace state {

BrowserClaim::BrowserClaim(BrowserClaim&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), ticket_(other.ticket_) {}

BrowserClaim& BrowserClaim::operator=(BrowserClaim&& other) noexcept {
    if (this != &other) {
        // The claim held so far must go first: once `slot_` is overwritten nothing could count it
        // out, and `wait_released` would wait in vain.
        release();
        slot_ = std::exchange(other.slot_, nullptr);
        ticket_ = other.ticket_;
    }
    return *this;
}

void BrowserClaim::release() noexcept {
    // Nulling `slot_` makes a second release, or the destructor of a moved-from claim, do nothing,
    // so no claim is counted out twice.
    if (auto* slot = std::exchange(slot_, nullptr)) {
        slot->release(ticket_);
        slot->count_released();
    }
}

error::AppResult<ClaimedBrowser> BrowserSlot::claim() {
    using Issued = std::pair<std::uint64_t, CancelReceiver>;
    auto issued = holder_.with([](Holder& holder) -> error::AppResult<Issued> {
        if (holder.sender) {
            return error::fail(error::AppError{error::ErrorCode::BrowserUnavailable,
                                               "a browser is already open for a step: finish or cancel it first"});
        }
        auto [sender, receiver] = async::make_oneshot<error::Unit>();
        holder.sender.emplace(std::move(sender));
        holder.ticket = ++holder.issued;
        return Issued{holder.ticket, std::move(receiver)};
    });
    auto [ticket, receiver] = TRY(std::move(issued));
    {
        std::lock_guard lock(open_.mutex);
        ++open_.claims;
    }
    return ClaimedBrowser{BrowserClaim(*this, ticket), std::move(receiver)};
}

error::AppResult<error::Unit> BrowserSlot::cancel() {
    auto taken = holder_.with([](Holder& holder) -> error::AppResult<std::optional<CancelSender>> {
        return std::exchange(holder.sender, std::nullopt);
    });
    // Sent outside the lock; a receiver already gone just drops it.
    if (auto sender = TRY(std::move(taken))) sender->send(error::Unit{});
    return error::Unit{};
}

bool BrowserSlot::held() const {
    auto held = holder_.with([](Holder& holder) -> error::AppResult<bool> { return holder.sender.has_value(); });
    return held && *held;
}

std::uint64_t BrowserSlot::open_claims() const {
    std::lock_guard lock(open_.mutex);
    return open_.claims;
}

bool BrowserSlot::wait_released(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(open_.mutex);
    // The condition is tested before waiting, so with no open claim even a zero `limit` gives
    // true.
    return open_.released.wait_for(lock, limit, [this] { return open_.claims == 0; });
}

void BrowserSlot::count_released() noexcept {
    std::lock_guard lock(open_.mutex);
    if (--open_.claims == 0) open_.released.notify_all();
}

void BrowserSlot::release(std::uint64_t ticket) noexcept {
    std::optional<CancelSender> released;
    holder_.unless_broken([&](Holder& holder) {
        // Say claim 1 is cancelled and claim 2 takes the slot: claim 1's late release finds ticket
        // 2 here and leaves that sender alone.
        if (holder.sender && holder.ticket == ticket) released = std::exchange(holder.sender, std::nullopt);
    });
    // `released` goes out of scope here, outside the lock: its receiver sees
    // a sender gone without a signal.
}

}  // namespace state
