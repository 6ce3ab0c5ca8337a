/*
 * Runs a command to its end, gathering standard output and standard error through two pipes. The
 * pipes are drained before the child is waited for, since a child blocked on a full pipe would
 * never exit.
 */
#include "command.hpp"

#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

CommandResult run_command(const std::vector<std::string>& argv) {
    CommandResult result;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }

    const auto [pid, spawned] = spawn(argv, {null_device, out[1], err[1]}, true);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        result.error = starting_failure(argv, spawned);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }

    // Both pipes are polled together: reading one to its end first could leave the child stuck
    // writing to the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup also sets revents, and the read then returns what is left or 0 for the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[8192];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the closed pipe is not looked at again.
                fds[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<size_t>(n));
        }
    }
    // Descriptors are still open here only when poll itself failed.
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.error = std::string("waitpid: ") + std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by SIGKILL, signal 9, gives 137.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace testing_support
