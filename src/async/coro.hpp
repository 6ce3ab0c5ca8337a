#pragma once
// Small helpers for the program's coroutines on Asio, and the rules that
// every coroutine of the program follows because of g++ 12.
//
// g++ 12 miscompiles some coroutines; the program keeps to three rules, so
// that none of its coroutines meets those faults:
//   1. A co_await never stands inside a condition or an argument list: await
//      into a named value first (`auto got = co_await x; if (!got) ...`).
//   2. The awaitable is made apart from the co_await that waits for it
//      (`auto work = f(a, b); auto done = co_await std::move(work);`): g++ 12
//      destroys the temporaries of a co_await expression twice.
//   3. A braced initializer list (a JSON object's `{{"url", url}}`) is built
//      into a named value before the co_await that uses it: g++ 12 cannot
//      keep an initializer list's array across a suspension.
//   4. A coroutine that must own its work is a named coroutine function taking
//      it by value, not a capturing lambda: a lambda's captures live in the
//      lambda object, which is gone once the lambda has returned the
//      coroutine.
// CO_TRY (error/try.hpp) takes a Result that was awaited by rule 1, never a
// co_await itself.

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace async {

// The completion handler of a detached task: a fault inside it is a
// programming fault, so it reaches the runtime instead of vanishing.
inline void rethrow(std::exception_ptr fault) {
    if (fault) std::rethrow_exception(fault);
}

// Waits `span` on the current executor; a cancelled wait ends it early.
inline boost::asio::awaitable<void> pause(std::chrono::milliseconds span) {
    const auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, span);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

namespace detail {

// Rule 4: the work lives in this frame. co_spawn hands results over by
// default construction and assignment, which the Result types lack: the
// optional carries them.
template <class Work> boost::asio::awaitable<std::optional<std::invoke_result_t<Work&>>> run_work(Work work) {
    co_return work();
}

}  // namespace detail

// Runs blocking work (a dialog's wait, a file read, a request of the back
// channel) on `executor` (the pool for blocking work) and resumes the
// awaiting coroutine on its own executor with the result.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_on(boost::asio::any_io_executor executor, Work work) {
    auto running = detail::run_work(std::move(work));
    auto done = co_await boost::asio::co_spawn(executor, std::move(running), boost::asio::use_awaitable);
    co_return std::move(*done);
}

}  // namespace async
