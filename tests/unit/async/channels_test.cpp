// The channels under the DevTools client: one-shot, unbounded queue and
// broadcast, with their endings, deadlines and cancellation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/oneshot.hpp"
#include "async/queue.hpp"
#include "run_async.hpp"

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using test_async::run;

// Covers both orders: a value already waiting when the receive begins, and one sent by another
// coroutine while this one can be parked in its receive.
TEST(Oneshot, DeliversTheValueSentBeforeOrAfterTheReceiveBegins) {
    run([]() -> awaitable<void> {
        auto [early_sender, early] = async::make_oneshot<int>();
        EXPECT_TRUE(early_sender.send(1));
        auto got1 = co_await early.receive(use_awaitable);
        EXPECT_EQ(got1, 1);

        auto [late_sender, late] = async::make_oneshot<int>();
        const auto executor = co_await asio::this_coro::executor;
        // co_spawn is given the lambda and not the awaitable it returns, so the captured sender
        // lives as long as the coroutine. Calling the lambda here would leave the coroutine with
        // captures of a destroyed temporary.
        asio::co_spawn(
            executor,
            [sender = std::move(late_sender)]() mutable -> awaitable<void> {
                sender.send(2);
                co_return;
            },
            asio::detached);
        auto got2 = co_await late.receive(use_awaitable);
        EXPECT_EQ(got2, 2);
    });
}

TEST(Oneshot, EndsEmptyWhenTheSenderGoesWithoutSending) {
    run([]() -> awaitable<void> {
        auto [sender, receiver] = async::make_oneshot<int>();
        const auto executor = co_await asio::this_coro::executor;
        // The coroutine does nothing but own the sender; its end destroys the sender, and that
        // ends the wait below without a value.
        asio::co_spawn(
            executor, [sender = std::move(sender)]() -> awaitable<void> { co_return; }, asio::detached);
        auto got3 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got3, std::nullopt);
    });
}

TEST(Oneshot, SendingToAGoneReceiverFails) {
    auto [sender, receiver] = async::make_oneshot<int>();
    { auto gone = std::move(receiver); }
    // The receiver was moved into a local of the block above and died with it. The moved-from
    // variable still in scope must not keep the channel open.
    EXPECT_TRUE(sender.closed());
    EXPECT_FALSE(sender.send(1));
}

TEST(Oneshot, ADeadlineEndsTheWaitAndALaterValueIsRefused) {
    run([]() -> awaitable<void> {
        auto [sender, receiver] = async::make_oneshot<int>();
        auto got = co_await receiver.receive_until(async::Clock::now() + std::chrono::milliseconds(20), use_awaitable);
        EXPECT_EQ(got, std::nullopt);
        { auto gone = std::move(receiver); }
        // The receiver is dropped before this send, so the refusal checked here is that of a gone
        // receiver; the deadline by itself only ended the wait.
        EXPECT_FALSE(sender.send(3));
    });
}

TEST(Oneshot, AValueBeforeTheDeadlineCancelsItsTimer) {
    asio::io_context io;
    const auto started = std::chrono::steady_clock::now();
    run(io, []() -> awaitable<void> {
        auto [sender, receiver] = async::make_oneshot<int>();
        // The value is there before the wait begins, so the hour can show up only as a timer left
        // behind.
        sender.send(4);
        auto got4 = co_await receiver.receive_until(async::Clock::now() + std::chrono::hours(1), use_awaitable);
        EXPECT_EQ(got4, 4);
    });
    // A timer left armed would have kept the io_context running for an hour.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

TEST(Oneshot, ACancelledWaitEndsEmpty) {
    using namespace asio::experimental::awaitable_operators;
    run([]() -> awaitable<void> {
        auto [sender, receiver] = async::make_oneshot<int>();
        const auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, std::chrono::milliseconds(5));
        // The || operator cancels the side that lost and waits for it to finish, so this line
        // returns only if receive reacts to cancellation. Index 1 is the timer.
        auto first = co_await (receiver.receive(use_awaitable) || timer.async_wait(use_awaitable));
        EXPECT_EQ(first.index(), 1u);
        // The receiver is still usable after its wait was cancelled.
        sender.send(5);
        auto got5 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got5, 5);
    });
}

// Two senders feed one queue, and both are destroyed before the first receive. What they queued
// must still arrive in sending order, "a" then "b", and the end comes after that.
TEST(Queue, KeepsOrderAndEndsOnceEverySenderIsGoneAndItIsDrained) {
    run([]() -> awaitable<void> {
        auto [sender, receiver] = async::make_queue<std::string>();
        {
            auto copy = sender;
            EXPECT_TRUE(sender.send("a"));
            EXPECT_TRUE(copy.send("b"));
            // Moving the original into a local makes it end with the block, together with the
            // copy.
            auto gone = std::move(sender);
        }
        auto got6 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got6, "a");
        auto got7 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got7, "b");
        auto got8 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got8, std::nullopt);
    });
}

TEST(Queue, WakesAParkedReceiverFromAnotherThread) {
    run(
        []() -> awaitable<void> {
            auto [sender, receiver] = async::make_queue<int>();
            // The thread owns the sole live sender, so the queue ends when the thread's function
            // object is destroyed. A copy kept in the coroutine would leave the loop below waiting
            // forever.
            std::thread producer([sender = std::move(sender)] {
                for (int i = 0; i < 1000; ++i) sender.send(i);
            });
            int expected = 0;
            for (;;) {
                auto item = co_await receiver.receive(use_awaitable);
                if (!item) break;
                // The counter is both the next value due and the number received, so a lost,
                // repeated or reordered item shows here.
                EXPECT_EQ(*item, expected);
                ++expected;
            }
            EXPECT_EQ(expected, 1000);
            // The join is needed before the thread object goes out of scope, since destroying a
            // joinable std::thread terminates the program. The end of the queue has been seen by
            // now, so there is little left to wait for.
            producer.join();
        },
        2);
}

// Sending is a plain call that needs no running io_context, as in the one-shot test above. An
// unread item does not keep the queue open.
TEST(Queue, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = async::make_queue<int>();
    EXPECT_TRUE(sender.send(1));
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(2));
}

TEST(Broadcast, DropsWhatIsSentWhileNobodyListens) {
    run([]() -> awaitable<void> {
        async::BroadcastSender<int> sender(4);
        // send returns how many receivers the value went to: none here, and one after the
        // subscription.
        EXPECT_EQ(sender.send(1), 0u);
        auto receiver = sender.subscribe();
        EXPECT_EQ(sender.send(2), 1u);
        auto got = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got.kind, async::Received<int>::Kind::Value);
        EXPECT_EQ(got.value, 2);
    });
}

TEST(Broadcast, EverySubscriberGetsEverythingAfterItsSubscription) {
    run([]() -> awaitable<void> {
        async::BroadcastSender<std::string> sender(8);
        auto first = sender.subscribe();
        sender.send("one");
        // Subscribed while "one" is still unread by the first receiver, so the value is in the
        // channel, yet this receiver starts after it.
        auto second = sender.subscribe();
        sender.send("two");
        auto got9 = co_await first.receive(use_awaitable);
        EXPECT_EQ(got9.value, "one");
        auto got10 = co_await first.receive(use_awaitable);
        EXPECT_EQ(got10.value, "two");
        auto got11 = co_await second.receive(use_awaitable);
        EXPECT_EQ(got11.value, "two");
    });
}

// The number missed is what was sent beyond the capacity: 5 sent into 4 loses 1, 11 into 4 loses
// 7, and 3 into 3 just fits and loses none.
TEST(Broadcast, ALaggingReceiverLosesTheOldestAndIsToldHowMany) {
    struct Case {
        int capacity;
        int sent;
        std::uint64_t missed;
    };
    for (const Case& c : {Case{4, 5, 1}, Case{4, 11, 7}, Case{3, 3, 0}}) {
        const int capacity = c.capacity, sent = c.sent;
        const std::uint64_t missed = c.missed;
        // The captures refer to this loop turn's locals, so run() must not return before the
        // coroutine has ended.
        run([&]() -> awaitable<void> {
            async::BroadcastSender<int> sender(static_cast<std::size_t>(capacity));
            auto slow = sender.subscribe();
            auto quick = sender.subscribe();
            for (int i = 0; i < sent; ++i) sender.send(i);
            // The lag is reported as an item of its own ahead of the values that survived. With
            // nothing missed, this extra receive would swallow value 0.
            if (missed > 0) {
                auto lag = co_await slow.receive(use_awaitable);
                EXPECT_EQ(lag.kind, async::Received<int>::Kind::Lagged);
                EXPECT_EQ(lag.missed, missed);
            }
            // Values are numbered from 0 in sending order, so the count missed is also the first
            // value left: after losing 7 of 11, the receiver reads 7, 8, 9 and 10.
            for (int i = static_cast<int>(missed); i < sent; ++i) {
                auto got = co_await slow.receive(use_awaitable);
                EXPECT_EQ(got.value, i);
            }
            // The other receiver has its own position and lags the same.
            auto other = co_await quick.receive(use_awaitable);
            EXPECT_EQ(other.kind, missed > 0 ? async::Received<int>::Kind::Lagged : async::Received<int>::Kind::Value);
        });
    }
}

TEST(Broadcast, EndsOnlyWhenEverySenderIsGone) {
    run([]() -> awaitable<void> {
        // Held in an optional so that reset() can destroy the sender at a chosen point.
        std::optional<async::BroadcastSender<int>> sender(std::in_place, 4);
        auto receiver = sender->subscribe();
        std::optional<async::BroadcastSender<int>> copy = *sender;
        sender->send(1);
        sender.reset();
        // The first sender is gone, but its value is still delivered and the copy keeps the
        // channel open.
        auto got12 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got12.value, 1);
        const auto executor = co_await asio::this_coro::executor;
        // Moving an optional leaves the source engaged, so the outer copy still holds a moved-from
        // sender. The closing expected below therefore also shows that such a sender no longer
        // counts.
        asio::co_spawn(
            executor,
            [copy = std::move(copy)]() mutable -> awaitable<void> {
                copy->send(2);
                copy.reset();
                co_return;
            },
            asio::detached);
        auto got13 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got13.value, 2);
        auto got14 = co_await receiver.receive(use_awaitable);
        EXPECT_EQ(got14.kind, async::Received<int>::Kind::Closed);
    });
}

TEST(Broadcast, AReceiverThatLeavesReleasesWhatItHadNotRead) {
    auto shared = std::make_shared<int>(7);
    async::BroadcastSender<std::shared_ptr<int>> sender(4);
    {
        auto receiver = sender.subscribe();
        sender.send(shared);
        // One reference is the test's own, the other belongs to the value waiting in the channel.
        EXPECT_EQ(shared.use_count(), 2);
    }
    // The sender is still alive here, so the reference was released by the receiver's leaving and
    // not by the end of the channel.
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
