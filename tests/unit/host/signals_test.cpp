// The wait of the thread that ends the program on a signal.

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/signals.hpp"

namespace {

TEST(HostSignals, TheWaitGivesTheSignalThenEndsOnceThePipeIsClosed) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const unsigned char number = 15;
    ASSERT_EQ(::write(pipe_ends[1], &number, 1), 1);
    ::close(pipe_ends[1]);
    EXPECT_EQ(host::read_ending_signal(pipe_ends[0]), 15);
    // A closed pipe ends the wait instead of reading nothing forever.
    EXPECT_EQ(host::read_ending_signal(pipe_ends[0]), std::nullopt);
    ::close(pipe_ends[0]);
    EXPECT_EQ(host::read_ending_signal(pipe_ends[0]), std::nullopt) << "a read that fails";
}

}  // namespace
