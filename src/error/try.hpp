#pragma once
// Propagation of a failed Result in one line:
//
//   auto run = TRY(store.live_run(id));    // returns the failure, or gives the value
//   CO_TRY(store.put_run(run));            // the same inside a coroutine
//
// Each is a statement expression (a GNU extension that g++ and clang share):
// the Result is evaluated once; on failure its error is returned (co_returned)
// as error::fail, which converts to any Result of the same error type; on
// success the expression's value is the Result's value, moved out. The
// argument of CO_TRY is never a co_await itself: await into a named value
// first (see async/coro.hpp for why).

#include <utility>

#include "error/result.hpp"

#define TRY(expression)                                                         \
    ({                                                                          \
        auto try_result_ = (expression);                                        \
        if (!try_result_) return ::error::fail(std::move(try_result_.error())); \
        std::move(try_result_).value();                                         \
    })

#define CO_TRY(expression)                                                         \
    ({                                                                             \
        auto try_result_ = (expression);                                           \
        if (!try_result_) co_return ::error::fail(std::move(try_result_.error())); \
        std::move(try_result_).value();                                            \
    })
