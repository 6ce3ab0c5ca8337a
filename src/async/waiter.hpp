#pragma once
// The common core of the channels: one parked receive, resumed by whoever
// brings its result, or by the cancellation of its wait, or by its deadline.
//
// A Waiter lives inside a channel's state and is only touched under that
// state's lock. Resuming never happens under the lock: `take` hands the
// parked handler out, and `resume` posts it to the executor it belongs to.
// While a receive is parked it counts as outstanding work of that executor,
// as Asio's own operations do, so an io_context does not run dry under it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace async {

namespace asio = boost::asio;

using Clock = std::chrono::steady_clock;

namespace detail {

// A parked handler, type-erased: called once with the result.
template <class R> class Resume {
public:
    Resume() = default;
    template <class F> explicit Resume(F function) : impl_(std::make_unique<Impl<F>>(std::move(function))) {}

    explicit operator bool() const { return impl_ != nullptr; }
    void operator()(R result) && {
        auto impl = std::move(impl_);
        impl->call(std::move(result));
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void call(R result) = 0;
    };
    template <class F> struct Impl final : Base {
        explicit Impl(F function) : function(std::move(function)) {}
        void call(R result) override { function(std::move(result)); }
        F function;
    };
    std::unique_ptr<Base> impl_;
};

template <class R> class Waiter {
public:
    using Resume = detail::Resume<R>;

    bool parked() const { return static_cast<bool>(resume_); }

    // Parks `handler` (under the owner's lock). When the handler's wait is
    // cancelled, or the deadline passes first, `give_up(ticket)` is called
    // without any lock held; it should take the handler back with `take_if`
    // under the lock and resume it with the result of an empty wait.
    template <class Handler, class GiveUp>
    void park(Handler handler, std::optional<Clock::time_point> deadline, GiveUp give_up) {
        const std::uint64_t ticket = ++ticket_;
        auto executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([give_up, ticket](asio::cancellation_type) { give_up(ticket); });
        }
        if (deadline) {
            timer_ = std::make_shared<asio::steady_timer>(executor, *deadline);
            timer_->async_wait([give_up, ticket](const boost::system::error_code& error) {
                if (!error) give_up(ticket);
            });
        }
        resume_ = Resume([handler = std::move(handler), work = asio::make_work_guard(executor)](R result) mutable {
            auto target = work.get_executor();
            asio::post(target, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        });
    }

    // The parked handler, whatever its ticket (under the owner's lock).
    Resume take() {
        disarm();
        return std::move(resume_);
    }

    // The parked handler when it is still the one that `ticket` parked.
    Resume take_if(std::uint64_t ticket) {
        if (ticket != ticket_ || !resume_) return {};
        return take();
    }

    // Outside the lock: hands `result` to the handler on its own executor.
    static void resume(Resume handler, R result) {
        if (handler) std::move(handler)(std::move(result));
    }

private:
    void disarm() {
        // Under the owner's lock, as every use of the timer is; a timer
        // destroyed with its wait pending cancels that wait.
        if (timer_) timer_->cancel();
        timer_.reset();
    }

    Resume resume_;
    std::uint64_t ticket_ = 0;
    std::shared_ptr<asio::steady_timer> timer_;
};

// Under the owner's lock held by `lock`: hands `value` to the receive parked
// on `waiter`, unlocking first. False, with `value` untouched, when none is
// parked.
template <class R, class V> bool resume_parked(std::unique_lock<std::mutex>& lock, Waiter<R>& waiter, V& value) {
    auto waiting = waiter.take();
    if (!waiting) return false;
    lock.unlock();
    Waiter<R>::resume(std::move(waiting), R(std::move(value)));
    return true;
}

// A receive that finds its result ready completes at once, on the handler's
// own executor and never inside the initiating call.
template <class Handler, class R> void complete_now(Handler handler, R result) {
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
    });
}

// Parks `handler` on the channel state's waiter (under its lock); a
// cancelled or expired wait completes with the empty result.
template <class State, class Handler>
void park_on(const std::shared_ptr<State>& state, Handler handler, std::optional<Clock::time_point> deadline) {
    std::weak_ptr<State> weak = state;
    state->waiter.park(std::move(handler), deadline, [weak](std::uint64_t ticket) {
        auto owner = weak.lock();
        if (!owner) return;
        std::unique_lock lock(owner->mutex);
        auto waiting = owner->waiter.take_if(ticket);
        lock.unlock();
        decltype(owner->waiter)::resume(std::move(waiting), {});
    });
}

}  // namespace detail
}  // namespace async
