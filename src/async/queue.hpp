#pragma once
// An unbounded queue from any number of senders to one receiver. It ends for
// the receiver once every sender is gone and the items are drained; sending
// fails once the receiver is gone. Sending never waits.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>

#include "async/waiter.hpp"

namespace async {

namespace detail {

template <class T> struct QueueState {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_gone = false;
    Waiter<std::optional<T>> waiter;
};

}  // namespace detail

template <class T> class QueueSender {
public:
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) { join(); }
    QueueSender(const QueueSender& other) : state_(other.state_) { join(); }
    QueueSender(QueueSender&&) noexcept = default;
    QueueSender& operator=(QueueSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueSender() { leave(); }

    // False when the receiver is gone; the item is dropped then.
    bool send(T item) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_gone) return false;
        if (detail::resume_parked(lock, state_->waiter, item)) return true;
        state_->items.push_back(std::move(item));
        return true;
    }

private:
    void join() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    void leave() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        std::unique_lock lock(state->mutex);
        if (--state->senders > 0 || !state->items.empty()) return;
        auto waiting = state->waiter.take();
        lock.unlock();
        detail::Waiter<std::optional<T>>::resume(std::move(waiting), std::nullopt);
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T> class QueueReceiver {
public:
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~QueueReceiver() { finish(); }

    // Completes with the next item, or with nothing once every sender is
    // gone and nothing is left (or when the wait was cancelled). One receive
    // at a time.
    template <class Token> auto receive(Token&& token) {
        using Result = std::optional<T>;
        using State = detail::QueueState<T>;
        return asio::async_initiate<Token, void(Result)>(
            [](auto handler, std::shared_ptr<State> state) {
                std::unique_lock lock(state->mutex);
                if (!state->items.empty() || state->senders == 0) {
                    Result ready;
                    if (!state->items.empty()) {
                        ready = std::move(state->items.front());
                        state->items.pop_front();
                    }
                    lock.unlock();
                    detail::complete_now(std::move(handler), std::move(ready));
                    return;
                }
                detail::park_on(state, std::move(handler), std::nullopt);
            },
            token, state_);
    }

private:
    void finish() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        std::deque<T> dropped;
        std::lock_guard lock(state->mutex);
        state->receiver_gone = true;
        dropped.swap(state->items);
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T> std::pair<QueueSender<T>, QueueReceiver<T>> make_queue() {
    auto state = std::make_shared<detail::QueueState<T>>();
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace async
