#pragma once
// A value behind a lock that remembers an abnormal end. std::mutex has no
// poisoning, so it is modelled here: when an exception escapes an operation
// while the lock is held, the lock is marked broken for the rest of the
// process, and every later use fails with the lock message instead of
// running on a value that may be half changed. An AppError returned by the
// operation is an ordinary answer and breaks nothing.

#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "error/app_error.hpp"
#include "error/result.hpp"

namespace state {

// "failed" "a lock was poisoned by an earlier panic: restart Quorvelle".
error::AppError lock_error();

namespace detail {

template <class R> struct is_app_result : std::false_type {};
template <class T> struct is_app_result<error::AppResult<T>> : std::true_type {};

// Marks the flag when the scope is left by an exception.
class BreakOnUnwind {
public:
    explicit BreakOnUnwind(bool& broken) : broken_(broken), unwinding_(std::uncaught_exceptions()) {}
    BreakOnUnwind(const BreakOnUnwind&) = delete;
    BreakOnUnwind& operator=(const BreakOnUnwind&) = delete;
    ~BreakOnUnwind() {
        if (std::uncaught_exceptions() > unwinding_) broken_ = true;
    }

private:
    bool& broken_;
    int unwinding_;
};

}  // namespace detail

template <class T> class Guarded {
public:
    template <class... A> explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs `operation(T&)` under the lock and passes its AppResult on as it
    // came; with the lock broken the operation does not run and the answer is
    // the lock message. Not re-entrant: the operation must not use this lock.
    template <class Operation> std::invoke_result_t<Operation, T&> with(Operation&& operation) {
        using Answer = std::invoke_result_t<Operation, T&>;
        static_assert(detail::is_app_result<Answer>::value, "a guarded operation answers an error::AppResult");
        std::lock_guard lock(mutex_);
        if (broken_) return error::fail(lock_error());
        detail::BreakOnUnwind mark(broken_);
        return std::invoke(std::forward<Operation>(operation), value_);
    }

    // As `with`, for the one caller that must not fail: a broken lock runs
    // nothing and reports nothing.
    template <class Operation> void unless_broken(Operation&& operation) noexcept {
        std::lock_guard lock(mutex_);
        if (broken_) return;
        try {
            std::invoke(std::forward<Operation>(operation), value_);
        } catch (...) {
            broken_ = true;  // swallowed: the caller is a destructor
        }
    }

    bool broken() const {
        std::lock_guard lock(mutex_);
        return broken_;
    }

private:
    mutable std::mutex mutex_;
    bool broken_ = false;
    T value_;
};

}  // namespace state
