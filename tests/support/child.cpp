/*
 * Starts child processes with posix_spawn, reads their output through pipes and collects their
 * wait status. A Child from start_child carries an open descriptor and an unreaped process;
 * kill_amid_writes takes over both, and on every path it kills, reaps and closes before it judges
 * the output. Reads and waits are repeated when a signal interrupts them.
 */
#include "child.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

Spawned spawn(const std::vector<std::string>& argv, Streams streams, bool search_path, char* const* environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<int, int> wanted[] = {
        {streams.in, STDIN_FILENO}, {streams.out, STDOUT_FILENO}, {streams.err, STDERR_FILENO}};
    for (const auto& [from, to] : wanted) {
        if (from == null_device)
            posix_spawn_file_actions_addopen(&actions, to, "/dev/null", to == 0 ? O_RDONLY : O_WRONLY, 0);
        else if (from != inherited)
            posix_spawn_file_actions_adddup2(&actions, from, to);
    }
    // posix_spawn takes pointers to non-const characters, so the arguments are copied. The
    // pointers refer into args, which must stay unchanged until the call returns; the null pointer
    // ends the list.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    Spawned spawned;
    auto start = search_path ? ::posix_spawnp : ::posix_spawn;
    // The posix_spawn functions return the error number instead of setting errno.
    spawned.error = start(&spawned.pid, pointers[0], &actions, nullptr, pointers.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned.error != 0) spawned.pid = -1;
    return spawned;
}

std::string starting_failure(const std::vector<std::string>& argv, int error) {
    return "starting " + argv.front() + ": " + std::strerror(error);
}

Child start_child(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // The parent's write end is closed right after the spawn. While it stayed open, reading the
    // child's output would never reach an end.
    auto spawned = spawn(args, {inherited, pipe_fds[1], inherited});
    ::close(pipe_fds[1]);
    if (spawned.error != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error(starting_failure(args, spawned.error));
    }
    return Child{spawned.pid, pipe_fds[0]};
}

// A read may bring more than one line or only part of one; all of it stays in out. If a line break
// is already there, nothing is read.
bool read_line(int fd, std::string& out) {
    char buffer[256];
    while (out.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void read_to_end(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

std::vector<std::uint64_t> kill_amid_writes(Child writer, std::chrono::microseconds pause, std::uint64_t first) {
    // Once one write is through, the writer is in its loop: kill it somewhere in there.
    std::string output;
    // Output that arrived along with the first line stays in this string, and read_to_end appends
    // the rest to it.
    const bool started = read_line(writer.output, output);
    if (started) std::this_thread::sleep_for(pause);
    ::kill(writer.pid, SIGKILL);
    // Bytes the child wrote before its death remain in the pipe, so they can still be read after
    // it is reaped.
    const int status = wait_for(writer.pid);
    read_to_end(writer.output, output);
    ::close(writer.output);
    if (!started) {
        ADD_FAILURE() << "the writer ended before its first write";
        return {};
    }
    // A writer that exited during the pause, even with code 0, did not die by this SIGKILL and
    // counts as failed.
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        ADD_FAILURE() << "the writer failed: status " << status;
        return {};
    }

    // Every write it finished is reported, in order.
    std::vector<std::uint64_t> finished;
    std::size_t start = 0;
    // Only text ended by a line break counts: "12\n13\n1" gives 12 and 13, and the cut-off 1 is
    // dropped.
    for (auto end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start))
        finished.push_back(std::stoull(output.substr(start, end - start)));
    // With first 4, the numbers 4, 5, 7 fail at 7, because 6 was due.
    for (std::size_t i = 0; i < finished.size(); ++i)
        if (finished[i] != first + i) {
            ADD_FAILURE() << "write " << finished[i] << " reported where " << first + i << " was due";
            return {};
        }
    if (finished.empty()) ADD_FAILURE() << "the writer reported no write";
    return finished;
}

}  // namespace testing_support
