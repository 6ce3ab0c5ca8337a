#pragma once
// A child process started with its standard streams on the null device and
// no descriptors of ours but those three, in a process group of its own that
// holds whatever it starts in turn. The group is killed when the child is
// killed, when the child has ended (as it is reaped) and when its handle is
// released while it still runs; the kernel kills the child when this program
// ends, however it ends. Waiting is asynchronous (through a pidfd); asking
// whether it has ended never waits.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include "error/result.hpp"

namespace async {

namespace asio = boost::asio;

// How a process ended, as waitpid tells it.
struct ExitStatus {
    int raw = 0;

    // "exit status: 1", or "signal: 9 (SIGKILL)".
    std::string text() const;
    bool exited() const;
    int code() const;  // when exited()
};

// For the end of the program: kills the group of every child not yet reaped
// and waits until each child has ended; no child starts afterwards (spawn
// fails with ECANCELED).
void end_children();

class Child {
public:
    // Starts `program` with `args` (argv[1] on). The failure is errno.
    static error::Result<Child, int> spawn(asio::any_io_executor executor, const std::filesystem::path& program,
                                           const std::vector<std::string>& args);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t id() const { return pid_; }

    // The status once the process has ended, nothing while it runs; never
    // waits. The failure is errno.
    error::Result<std::optional<ExitStatus>, int> try_wait();

    // Completes when the process has ended (at once when it already has).
    // The failure is errno.
    asio::awaitable<error::Result<ExitStatus, int>> wait();

    // True when the process ended, or waiting for it failed, within `limit`;
    // false when the limit passed first. The status is then `try_wait`'s.
    asio::awaitable<bool> wait_for(std::chrono::milliseconds limit);

    // Forced termination (SIGKILL) of the child's whole group. False when the
    // signal could not be sent; sending it to a process that has already
    // ended is no error.
    bool kill();

private:
    Child(asio::strand<asio::any_io_executor> strand, pid_t pid, int pidfd);
    void release();

    asio::strand<asio::any_io_executor> strand_;
    pid_t pid_ = -1;
    // Readable once the process has ended.
    std::optional<asio::posix::stream_descriptor> pidfd_;
    std::optional<ExitStatus> status_;
};

}  // namespace async
