#include "host/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "browser/launch.hpp"

namespace host {

namespace {

sigset_t ending_signals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&set, number);
    return set;
}

// Held by whoever ends the program, never released: the thread that ends it
// on a signal, or the program's own exit. Never destroyed, since both may
// use it while the program exits.
std::mutex& ending_mutex() {
    static std::mutex& held = *new std::mutex;
    return held;
}

[[noreturn]] void end_when_asked(sigset_t ending) {
    int number = 0;
    while (::sigwait(&ending, &number) != 0) {
    }
    ending_mutex().lock();
    browser::end_open_browsers();
    // End as the signal would have: the parent sees it in the wait status.
    ::signal(number, SIG_DFL);
    sigset_t one;
    ::sigemptyset(&one);
    ::sigaddset(&one, number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
    std::_Exit(128 + number);
}

}  // namespace

error::Result<error::Unit, std::string> end_on_signals() {
    const sigset_t ending = ending_signals();
    if (int failed = ::pthread_sigmask(SIG_BLOCK, &ending, nullptr); failed != 0)
        return error::fail("failed to block the ending signals: " + std::system_category().message(failed));
    if (std::atexit(settle_signals) != 0) return error::fail(std::string("failed to register the exit handler"));
    try {
        std::thread(end_when_asked, ending).detach();
    } catch (const std::system_error& failure) {
        return error::fail("failed to spawn thread: " + std::string(failure.what()));
    }
    return error::Unit{};
}

void settle_signals() { ending_mutex().lock(); }

}  // namespace host
