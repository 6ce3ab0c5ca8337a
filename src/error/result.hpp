#pragma once
// A value or the error that prevented it. Errors a user sees travel as values;
// exceptions are kept for programming faults.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace error {

template <class E> struct Failure { E error; };

template <class E> Failure<std::decay_t<E>> fail(E&& error) { return {std::forward<E>(error)}; }

template <class T, class E> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

// For operations that give nothing but may fail.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

}  // namespace error
