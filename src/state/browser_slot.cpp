#include "state/browser_slot.hpp"

#include <utility>

namespace state {

BrowserClaim::BrowserClaim(BrowserClaim&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), ticket_(other.ticket_) {}

BrowserClaim& BrowserClaim::operator=(BrowserClaim&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, nullptr);
        ticket_ = other.ticket_;
    }
    return *this;
}

void BrowserClaim::release() noexcept {
    if (auto* slot = std::exchange(slot_, nullptr)) {
        slot->release(ticket_);
        slot->open_claims_.fetch_sub(1);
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
    if (!issued) return error::fail(std::move(issued.error()));
    auto& [ticket, receiver] = issued.value();
    open_claims_.fetch_add(1);
    return ClaimedBrowser{BrowserClaim(*this, ticket), std::move(receiver)};
}

error::AppResult<error::Unit> BrowserSlot::cancel() {
    auto taken = holder_.with([](Holder& holder) -> error::AppResult<std::optional<CancelSender>> {
        return std::exchange(holder.sender, std::nullopt);
    });
    if (!taken) return error::fail(std::move(taken.error()));
    // Sent outside the lock; a receiver already gone just drops it.
    if (auto& sender = taken.value()) sender->send(error::Unit{});
    return error::Unit{};
}

bool BrowserSlot::held() const {
    auto held = holder_.with([](Holder& holder) -> error::AppResult<bool> { return holder.sender.has_value(); });
    return held && *held;
}

void BrowserSlot::release(std::uint64_t ticket) noexcept {
    std::optional<CancelSender> released;
    holder_.unless_broken([&](Holder& holder) {
        if (holder.sender && holder.ticket == ticket) released = std::exchange(holder.sender, std::nullopt);
    });
    // `released` goes out of scope here, outside the lock: its receiver sees
    // a sender gone without a signal.
}

}  // namespace state
