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

[[noreturn]] void end_when_asked() {
    unsigned char number = 0;
    while (::read(notice_pipe[0], &number, 1) != 1) {}
    ending_mutex().lock();
    browser::end_open_browsers();
    // End as the signal would have: the parent sees it in the wait status.
    ::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(128 + number);
}

}  // namespace

error::Result<error::Unit, std::string> end_on_signals() {
    if (::pipe2(notice_pipe, O_CLOEXEC) != 0 || ::fcntl(notice_pipe[1], F_SETFL, O_NONBLOCK) != 0)
        return error::fail("failed to make the signal pipe: " + std::system_category().message(errno));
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
                               std::system_category().message(errno));
    }
    return error::Unit{};
}

void settle_signals() { ending_mutex().lock(); }

}  // namespace host
