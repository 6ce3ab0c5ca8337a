#pragma once
// Runs blocking work (a dialog's wait, a file read) on the pool for blocking
// work and resumes the awaiting task on its own executor with the result.

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/context.hpp"

namespace commands {

namespace detail {

// A coroutine of its own, not a capturing lambda: its work lives in its frame.
// co_spawn hands results over by default construction and assignment, which
// the Result types lack: the optional carries them.
template <class Work>
boost::asio::awaitable<std::optional<std::invoke_result_t<Work&>>> run_work(Work work) {
    co_return work();
}

}  // namespace detail

template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(Context& context, Work work) {
    auto running = detail::run_work(std::move(work));
    auto done = co_await boost::asio::co_spawn(context.blocking, std::move(running), boost::asio::use_awaitable);
    co_return std::move(*done);
}

}  // namespace commands
