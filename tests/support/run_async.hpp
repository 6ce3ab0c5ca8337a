#pragma once
// Runs one coroutine of a test on an io_context until everything it started
// has finished. A minute is the safety net against a hang, not a measure:
// nothing here should come near it.

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace test_async {

namespace asio = boost::asio;

template <class Body> void run(asio::io_context& io, Body body, int threads = 1) {
    std::exception_ptr fault;
    bool finished = false;
    asio::co_spawn(io, body(), [&](std::exception_ptr error) {
        fault = error;
        finished = true;
    });
    auto serve = [&io] { io.run_for(std::chrono::minutes(1)); };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(serve);
    serve();
    for (auto& thread : pool) thread.join();
    if (!io.stopped()) {
        ADD_FAILURE() << "the test's tasks did not finish";
        io.stop();
    }
    EXPECT_TRUE(finished) << "the test's body did not finish";
    if (fault) std::rethrow_exception(fault);
}

template <class Body> void run(Body body, int threads = 1) {
    asio::io_context io;
    run(io, std::move(body), threads);
}

}  // namespace test_async
