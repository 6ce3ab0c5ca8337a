#include "host/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "browser/launch.hpp"
#include "error/os_error.hpp"

namespace host {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's only work: the signal's number into this pipe, which a
// thread of its own reads. Nothing is blocked, so no process that this one
// starts inherits a blocked signal, and handlers do not survive an exec.
int notice_pipe[2] = {-1, -1};

extern "C" void on_ending_signal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking: a full pipe already holds a signal to act on.
    [[maybe_unused]] const auto written = ::write(notice_pipe[1], &byte, 1);
    errno = saved;
}

// Held by whoever ends the program, never released: the thread that ends it
// on a signal, or the program's own exit. Never destroyed, since both may
// use it while the program exits.
std::mutex& ending_mutex() {
    static std::mutex& held = *new std::mutex;
    return held;
}

// The wind-down the signal's thread runs, under its own lock, which the
// thread keeps once it has begun. Never destroyed, as the ending mutex.
struct WindDown {
    std::mutex mutex;
    std::function<void()> work;
};

WindDown& registered() {
    static WindDown& held = *new WindDown;
    return held;
}

void end_when_asked() {
    const auto asked = read_ending_signal(notice_pipe[0]);
    if (!asked) {
        // Nobody can hear the handler any more: let the signals end the
        // program as they would without it.
        for (int number : ending_signals) ::signal(number, SIG_DFL);
        return;
    }
    const int number = *asked;
    ending_mutex().lock();
    registered().mutex.lock();
    if (registered().work)
        registered().work();
    else
        browser::end_open_browsers();
    // End as the signal would have: the parent sees it in the wait status.
    ::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(128 + number);
}

}  // namespace

std::optional<int> read_ending_signal(int fd) {
    unsigned char number = 0;
    for (;;) {
        const auto got = ::read(fd, &number, 1);
        if (got == 1) return number;
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

error::Result<error::Unit, std::string> end_on_signals() {
    if (::pipe2(notice_pipe, O_CLOEXEC) != 0 || ::fcntl(notice_pipe[1], F_SETFL, O_NONBLOCK) != 0)
        return error::fail("failed to make the signal pipe: " + error::os_error_text(errno));
    if (std::atexit(settle_signals) != 0) return error::fail(std::string("failed to register the exit handler"));
    try {
        std::thread(end_when_asked).detach();
    } catch (const std::system_error& failure) {
        return error::fail("failed to spawn thread: " + std::string(failure.what()));
    }
    struct sigaction handling {};
    handling.sa_handler = on_ending_signal;
    handling.sa_flags = SA_RESTART;
    ::sigemptyset(&handling.sa_mask);
    for (int number : ending_signals) ::sigaddset(&handling.sa_mask, number);
    for (int number : ending_signals) {
        if (::sigaction(number, &handling, nullptr) != 0)
            return error::fail("failed to handle signal " + std::to_string(number) + ": " +
                               error::os_error_text(errno));
    }
    return error::Unit{};
}

void wind_down_on_signals(std::function<void()> wind_down) {
    std::lock_guard lock(registered().mutex);
    registered().work = std::move(wind_down);
}

void settle_signals() { ending_mutex().lock(); }

}  // namespace host
