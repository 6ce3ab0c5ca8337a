#pragma once
// A broadcast channel of fixed capacity: every receiver gets, in order, each
// value sent after it subscribed. Sending never waits: a receiver that falls
// more than `capacity` values behind loses the oldest ones and is told how
// many at its next receive, then goes on with the oldest value still kept.
// A value sent while nobody is subscribed is dropped. Receivers see the end
// only once every sender is gone and they have read everything kept for
// them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>

#include "async/waiter.hpp"

namespace async {

// What one receive gives.
template <class T> struct Received {
    enum class Kind { Value, Lagged, Closed };
    Kind kind = Kind::Closed;
    std::optional<T> value;    // Kind::Value
    std::uint64_t missed = 0;  // Kind::Lagged: how many values were lost

    static Received of(T value) { return {Kind::Value, std::move(value), 0}; }
    static Received lagged(std::uint64_t missed) { return {Kind::Lagged, std::nullopt, missed}; }
    static Received closed() { return {}; }
};

namespace detail {

template <class T> struct BroadcastState {
    struct Slot {
        std::optional<T> value;
        std::size_t unread = 0;  // receivers that have yet to read it
    };
    struct Subscriber {
        std::uint64_t next = 0;  // sequence number of the next value to read
        Waiter<Received<T>> waiter;
    };

    explicit BroadcastState(std::size_t capacity) : ring(capacity) {}

    std::uint64_t oldest() const { return tail > ring.size() ? tail - ring.size() : 0; }

    // Under the lock: the next result for a subscriber that is behind.
    Received<T> read(Subscriber& subscriber) {
        if (subscriber.next < oldest()) {
            const auto missed = oldest() - subscriber.next;
            subscriber.next = oldest();
            return Received<T>::lagged(missed);
        }
        Slot& slot = ring[subscriber.next % ring.size()];
        ++subscriber.next;
        if (--slot.unread == 0) return Received<T>::of(std::move(*std::exchange(slot.value, std::nullopt)));
        return Received<T>::of(*slot.value);
    }

    std::mutex mutex;
    std::vector<Slot> ring;
    std::uint64_t tail = 0;  // sequence number of the next value sent
    std::size_t senders = 0;
    std::uint64_t next_subscriber = 0;
    std::map<std::uint64_t, Subscriber> subscribers;
};

}  // namespace detail

template <class T> class BroadcastReceiver {
public:
    using State = detail::BroadcastState<T>;

    BroadcastReceiver(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    BroadcastReceiver(BroadcastReceiver&&) noexcept = default;
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
            id_ = other.id_;
        }
        return *this;
    }
    ~BroadcastReceiver() { finish(); }

    // Completes with the next value, with the count of values lost, or with
    // the end (also when the wait was cancelled). One receive at a time.
    template <class Token> auto receive(Token&& token) {
        using Result = Received<T>;
        return asio::async_initiate<Token, void(Result)>(
            [](auto handler, std::shared_ptr<State> state, std::uint64_t id) {
                std::unique_lock lock(state->mutex);
                auto& subscriber = state->subscribers.at(id);
                if (subscriber.next < state->tail || state->senders == 0) {
                    Result ready = subscriber.next < state->tail ? state->read(subscriber) : Result::closed();
                    lock.unlock();
                    detail::complete_now(std::move(handler), std::move(ready));
                    return;
                }
                std::weak_ptr<State> weak = state;
                subscriber.waiter.park(std::move(handler), std::nullopt, [weak, id](std::uint64_t ticket) {
                    auto state = weak.lock();
                    if (!state) return;
                    std::unique_lock lock(state->mutex);
                    auto found = state->subscribers.find(id);
                    if (found == state->subscribers.end()) return;
                    auto waiting = found->second.waiter.take_if(ticket);
                    lock.unlock();
                    detail::Waiter<Result>::resume(std::move(waiting), Result::closed());
                });
            },
            token, state_, id_);
    }

private:
    void finish() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        std::vector<std::optional<T>> dropped;
        std::lock_guard lock(state->mutex);
        auto found = state->subscribers.find(id_);
        for (auto seq = std::max(found->second.next, state->oldest()); seq < state->tail; ++seq) {
            auto& slot = state->ring[seq % state->ring.size()];
            if (--slot.unread == 0) dropped.push_back(std::exchange(slot.value, std::nullopt));
        }
        state->subscribers.erase(found);
    }

    std::shared_ptr<State> state_;
    std::uint64_t id_ = 0;
};

template <class T> class BroadcastSender {
public:
    using State = detail::BroadcastState<T>;

    // A channel with no receiver yet.
    explicit BroadcastSender(std::size_t capacity) : state_(std::make_shared<State>(capacity)) { join(); }
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) { join(); }
    BroadcastSender(BroadcastSender&&) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { leave(); }

    // Hands `value` to every receiver; the number of receivers it reached
    // (0: dropped).
    std::size_t send(T value) const {
        using Result = Received<T>;
        std::vector<std::pair<typename detail::Waiter<Result>::Resume, Result>> woken;
        std::optional<T> overwritten;
        std::unique_lock lock(state_->mutex);
        const auto receivers = state_->subscribers.size();
        if (receivers == 0) return 0;
        auto& slot = state_->ring[state_->tail % state_->ring.size()];
        overwritten = std::exchange(slot.value, std::move(value));
        slot.unread = receivers;
        ++state_->tail;
        for (auto& [id, subscriber] : state_->subscribers) {
            if (!subscriber.waiter.parked()) continue;
            auto waiting = subscriber.waiter.take();
            woken.emplace_back(std::move(waiting), state_->read(subscriber));
        }
        lock.unlock();
        for (auto& [waiting, result] : woken) detail::Waiter<Result>::resume(std::move(waiting), std::move(result));
        return receivers;
    }

    BroadcastReceiver<T> subscribe() const {
        std::lock_guard lock(state_->mutex);
        const auto id = state_->next_subscriber++;
        state_->subscribers[id].next = state_->tail;
        return BroadcastReceiver<T>(state_, id);
    }

private:
    void join() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    void leave() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        using Result = Received<T>;
        std::vector<typename detail::Waiter<Result>::Resume> woken;
        std::unique_lock lock(state->mutex);
        if (--state->senders > 0) return;
        for (auto& [id, subscriber] : state->subscribers)
            if (subscriber.waiter.parked()) woken.push_back(subscriber.waiter.take());
        lock.unlock();
        for (auto& waiting : woken) detail::Waiter<Result>::resume(std::move(waiting), Result::closed());
    }

    std::shared_ptr<State> state_;
};

}  // namespace async
