#pragma once
// A one-shot channel: one value from one sender to one receiver. The receiver
// learns when the sender went away without sending; the sender learns when
// nobody is listening any more.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>

#include "async/waiter.hpp"

namespace async {

namespace detail {

template <class T> struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    Waiter<std::optional<T>> waiter;
};

}  // namespace detail

template <class T> class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { finish(); }

    // False when the receiver is gone (the value is dropped then). Sending
    // uses the sender up.
    bool send(T value) {
        auto state = std::exchange(state_, nullptr);
        if (!state) return false;
        std::unique_lock lock(state->mutex);
        state->sender_gone = true;
        if (state->receiver_gone) return false;
        if (detail::resume_parked(lock, state->waiter, value)) return true;
        state->value = std::move(value);
        return true;
    }

    // The receiver is gone: a send would be dropped.
    bool closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    void finish() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        std::unique_lock lock(state->mutex);
        state->sender_gone = true;
        auto waiting = state->waiter.take();
        lock.unlock();
        detail::Waiter<std::optional<T>>::resume(std::move(waiting), std::nullopt);
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T> class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { finish(); }

    // Completes with the value, or with nothing when the sender went away
    // without sending or the wait was cancelled. One receive at a time.
    template <class Token> auto receive(Token&& token) { return start(std::nullopt, std::forward<Token>(token)); }

    // As `receive`, also completing with nothing once `deadline` has passed.
    template <class Token> auto receive_until(Clock::time_point deadline, Token&& token) {
        return start(deadline, std::forward<Token>(token));
    }

private:
    using Result = std::optional<T>;
    using State = detail::OneshotState<T>;

    template <class Token> auto start(std::optional<Clock::time_point> deadline, Token&& token) {
        return asio::async_initiate<Token, void(Result)>(
            [](auto handler, std::shared_ptr<State> state, std::optional<Clock::time_point> deadline) {
                std::unique_lock lock(state->mutex);
                if (state->value || state->sender_gone) {
                    Result ready = std::exchange(state->value, std::nullopt);
                    lock.unlock();
                    detail::complete_now(std::move(handler), std::move(ready));
                    return;
                }
                detail::park_on(state, std::move(handler), deadline);
            },
            token, state_, deadline);
    }

    void finish() {
        auto state = std::exchange(state_, nullptr);
        if (!state) return;
        std::optional<T> dropped;
        std::lock_guard lock(state->mutex);
        state->receiver_gone = true;
        dropped = std::move(state->value);
    }

    std::shared_ptr<State> state_;
};

template <class T> std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace async
