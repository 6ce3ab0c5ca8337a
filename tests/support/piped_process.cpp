/*
 * Runs a child program with its three standard streams on pipes and collects what it writes. The
 * constructor makes the pipes, builds the environment and spawns the child. Reading goes through
 * pump, which polls both output pipes and appends to out_ and err_, so standard error is gathered
 * whenever a caller reads lines or waits. A descriptor of -1 marks a closed stream. status_ is
 * filled once wait has reaped the child, which tells the destructor whether there is still a
 * process to kill.
 */
#include "piped_process.hpp"

#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace testing_support {

namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto name = std::string(text.substr(0, text.find('=')));
        // Every name in `changes` is left out here, and the loop below adds back those with a
        // value. With A set to "1" and B to nullopt, both old entries go and only "A=1" returns.
        if (!changes.contains(name)) out.emplace_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) out.push_back(name + "=" + *value);
    }
    return out;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

PipedProcess::PipedProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& environment) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps this process's ends out of spawned programs. A child that held a copy of
    // in[1] would never see the end of its own input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    std::vector<std::string> env = merged_environment(environment);
    std::vector<char*> env_pointers;
    // These pointers lead into the strings of `env`, which must stay unchanged until the spawn has
    // returned.
    for (auto& entry : env) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);

    const auto [pid, spawned] = spawn(argv, {in[0], out[1], err[1]}, false, env_pointers.data());
    // The child's ends are closed here next: while this process held a write end of out or err,
    // reading would never reach the end of output.
    pid_ = pid;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        // The destructor does not run when a constructor throws, so the descriptors are released
        // by hand.
        close_fd(in_fd_);
        close_fd(out_fd_);
        close_fd(err_fd_);
        throw std::runtime_error(starting_failure(argv, spawned));
    }
}

PipedProcess::~PipedProcess() {
    close_fd(in_fd_);
    // A child already reaped by wait must not be signalled, since its pid may belong to another
    // process by now.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
}

void PipedProcess::write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(in_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("writing to the child: ") + std::strerror(errno));
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void PipedProcess::close_input() { close_fd(in_fd_); }

bool PipedProcess::pump(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(limit.count()));
    // An interrupted poll counts as progress, so that the caller loops and works out its remaining
    // time again.
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    int* sources[2] = {&out_fd_, &err_fd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // poll skips negative descriptors and leaves their revents at 0. A hang-up without data is
        // still read: the read returns 0 and the stream is closed.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[8192];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            close_fd(*sources[i]);
        else
            sinks[i]->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> PipedProcess::read_line(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered output is looked at before the clock, so a line that has already arrived is
        // returned even when no time is left. From "a\nbc" it returns "a" and keeps "bc".
        if (auto end = out_.find('\n'); end != std::string::npos) {
            std::string line = out_.substr(0, end);
            out_.erase(0, end + 1);
            return line;
        }
        if (out_fd_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left)) return std::nullopt;
    }
}

std::vector<std::string> PipedProcess::read_lines_to_end(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    for (;;) {
        // One deadline covers all lines; each read_line gets only what remains of it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        auto line = read_line(left);
        if (!line) break;
        lines.push_back(*line);
    }
    if (!out_.empty()) lines.push_back(std::exchange(out_, {}));  // an unterminated last line
    return lines;
}

int PipedProcess::wait() {
    if (!status_) {
        // A child that reads until the end of its input would otherwise never exit.
        close_fd(in_fd_);
        // Drain both pipes so that the child never blocks on a full one.
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            if (!pump(std::chrono::seconds(60))) break;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
        // An exit code of 3 gives 3; death by SIGKILL, signal 9, gives 137. The value is kept, so
        // later calls return it without waiting for a process that is gone.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *status_;
}

}  // namespace testing_support
