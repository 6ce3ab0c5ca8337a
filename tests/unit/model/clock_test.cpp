// The model's millisecond clock.

#include <chrono>

#include <gtest/gtest.h>

#include "model/clock.hpp"

namespace {

using std::chrono::system_clock;

TEST(ModelClock, CountsWholeMillisecondsSinceTheEpoch) {
    EXPECT_EQ(model::ms_since_epoch(system_clock::time_point{}), 0);
    // One nanosecond short of 2 ms gives 1: the fraction is dropped, not rounded.
    EXPECT_EQ(model::ms_since_epoch(system_clock::time_point{std::chrono::nanoseconds{1'999'999}}), 1);
    EXPECT_EQ(model::ms_since_epoch(system_clock::time_point{std::chrono::seconds{1'700'000'000}}), 1'700'000'000'000);
}

TEST(ModelClock, GivesZeroBefore1970) {
    // Cutting toward zero would already give 0 here; the year-long step below needs the negative
    // count held at 0.
    EXPECT_EQ(model::ms_since_epoch(system_clock::time_point{std::chrono::nanoseconds{-1}}), 0);
    EXPECT_EQ(model::ms_since_epoch(system_clock::time_point{std::chrono::hours{-24 * 365}}), 0);
}

// The bound also catches a wrong unit, as a count in seconds would be far smaller.
TEST(ModelClock, NowIsAfterTheEpoch) { EXPECT_GT(model::now_ms(), 1'600'000'000'000); }

}  // namespace
