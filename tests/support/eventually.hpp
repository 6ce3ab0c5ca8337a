#pragma once
// Waiting for something that another process brings about.

#include <chrono>
#include <thread>

namespace testing_support {

// Polls `done` every 50 ms for up to 30 s; whether it came to hold. The limit
// is a guard against a hang, not a measure.
template <class Condition> bool eventually(Condition done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace testing_support
