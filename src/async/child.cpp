#include "async/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "files/processes.hpp"

extern char** environ;

namespace async {

namespace {

// How long the end of the program waits for the killed groups to go.
constexpr std::chrono::milliseconds group_end_limit{5000};

// The process groups of the children not yet reaped. A group is killed and
// its leader reaped under the lock, so a group id is never used once its
// number may belong to someone else. Never destroyed: the thread that ends
// the program on a signal may use it while the program exits.
struct Groups {
    std::mutex mutex;
    std::set<pid_t> live;
    // Killed groups whose leader is reaped while other members may still be
    // dying: only asked whether anyone is left (signal 0), never signalled,
    // and forgotten once nobody is.
    std::set<pid_t> emptying;
    bool ending = false;  // end_children ran: nothing starts any more
};

Groups& groups() {
    static Groups& shared = *new Groups;
    return shared;
}

// Whether any process, a zombie among them, still belongs to group `group`.
bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// Kills the child's whole group, then reaps the child; gives its wait status.
int end_group_and_reap(pid_t pid) {
    auto& shared = groups();
    std::lock_guard lock(shared.mutex);
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    shared.live.erase(pid);
    std::erase_if(shared.emptying, [](pid_t group) { return !group_has_members(group); });
    if (group_has_members(pid)) shared.emptying.insert(pid);
    return status;
}

// The groups of `leaders` (held unreaped) and `groups` (leader reaped) that
// still have a member besides their held leader, read from /proc.
std::set<pid_t> groups_with_members(const std::set<pid_t>& leaders, const std::set<pid_t>& groups) {
    std::set<pid_t> found;
    for (const pid_t pid : files::process_ids()) {
        const auto fields = files::process_stat_fields(pid);
        // After the name in parentheses: state, parent, group.
        if (!fields || fields->size() < 3) continue;
        pid_t group = 0;
        const std::string& text = (*fields)[2];
        const auto [end, wrong] = std::from_chars(text.data(), text.data() + text.size(), group);
        if (wrong != std::errc() || end != text.data() + text.size()) continue;
        if ((leaders.contains(group) && pid != group) || groups.contains(group)) found.insert(group);
    }
    return found;
}

// Waits up to `limit` until the killed groups have no member left but their
// held leaders: SIGKILL is sent at once, yet a big process takes a moment to
// die, and its zombie another to be reaped by whoever inherited it.
void wait_groups_gone(const std::set<pid_t>& leaders, std::set<pid_t> emptying, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::erase_if(emptying, [](pid_t group) { return !group_has_members(group); });
    while (!groups_with_members(leaders, emptying).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Every child is forked by this one thread. The kernel sends a child its
// parent-death signal when the thread that forked it ends, not the process,
// so that thread must live as long as the program: this one never ends.
class Forker {
public:
    static Forker& get() {
        static Forker& forker = *new Forker;
        return forker;
    }

    // Runs `work` on the forking thread and waits for it.
    void run(const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        bool done = false;
        jobs_.push_back({&work, &done});
        wake_.notify_all();
        finished_.wait(lock, [&] { return done; });
    }

private:
    struct Job {
        const std::function<void()>* work;
        bool* done;
    };

    Forker() {
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            (*job.work)();
            lock.lock();
            *job.done = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Job> jobs_;
};

// What the forked child needs, made before the fork: after it, the child may
// only make system calls until it executes the program.
struct Start {
    const char* program;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int report;  // close-on-exec; gets errno when the program cannot be executed
};

[[noreturn]] void become(const Start& start) {
    // A group of its own, and the end of this process ends it too (the
    // check covers a parent that ended before the request was made).
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != start.parent) ::_exit(127);
    // No signal blocked and every disposition at its default, whatever this
    // process ignores (SIGPIPE) or blocks (the signals that end it).
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &plain, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Standard streams on the null device, no other descriptor of ours.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    int failed = 0;
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        failed = errno;
    } else {
        if (start.report > 3) ::close_range(3, static_cast<unsigned>(start.report) - 1, 0);
        ::close_range(static_cast<unsigned>(start.report) + 1, ~0U, 0);
        ::execve(start.program, start.argv, start.envp);
        failed = errno;
    }
    while (::write(start.report, &failed, sizeof failed) < 0 && errno == EINTR) {}
    ::_exit(127);
}

// Forks and executes; runs on the forking thread. The pid, or errno.
error::Result<pid_t, int> fork_and_execute(const char* program, char* const* argv) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return error::fail(errno);
    // Above the standard streams, which the child replaces.
    if (report[1] < 3) {
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        const int failed = errno;
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return error::fail(failed);
        }
        report[1] = moved;
    }
    const Start start{program, argv, environ, ::getpid(), report[1]};

    std::lock_guard lock(groups().mutex);
    if (groups().ending) {
        ::close(report[0]);
        ::close(report[1]);
        return error::fail(ECANCELED);
    }
    const pid_t pid = ::_Fork();
    if (pid == 0) become(start);
    const int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return error::fail(fork_error);
    }
    int exec_error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (got > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return error::fail(exec_error);
    }
    groups().live.insert(pid);
    return pid;
}

}  // namespace

void end_children() {
    auto& shared = groups();
    std::lock_guard lock(shared.mutex);
    shared.ending = true;
    for (pid_t pid : shared.live) ::kill(-pid, SIGKILL);
    // Until each leader has ended (left unreaped: its owner reaps it).
    for (pid_t pid : shared.live) {
        siginfo_t info;
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    }
    // Then until the rest of every killed group has gone too, so that no
    // process of a child outlives the program's end.
    wait_groups_gone(shared.live, shared.emptying, group_end_limit);
}

std::string ExitStatus::text() const {
    if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        const int number = WTERMSIG(raw);
        std::string out = "signal: " + std::to_string(number);
        if (const char* name = ::sigabbrev_np(number)) out += std::string(" (SIG") + name + ")";
        return out;
    }
    return "wait status: " + std::to_string(raw);
}

bool ExitStatus::exited() const { return WIFEXITED(raw); }
int ExitStatus::code() const { return WEXITSTATUS(raw); }

error::Result<Child, int> Child::spawn(asio::any_io_executor executor, const std::filesystem::path& program,
                                       const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::optional<error::Result<pid_t, int>> started;
    try {
        Forker::get().run([&] { started = fork_and_execute(program_text.c_str(), argv.data()); });
    } catch (const std::system_error& failure) {
        return error::fail(failure.code().value());
    }
    if (!*started) return error::fail(started->error());
    const pid_t pid = **started;
    // Through syscall: glibc 2.36's <sys/pidfd.h> declares pidfd_open
    // without C linkage, so C++ cannot link against it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int failed = errno;
        end_group_and_reap(pid);
        return error::fail(failed);
    }
    return Child(asio::make_strand(executor), pid, pidfd);
}

Child::Child(asio::strand<asio::any_io_executor> strand, pid_t pid, int pidfd)
    : strand_(std::move(strand)), pid_(pid), pidfd_(std::in_place, strand_, pidfd) {}

Child::Child(Child&& other) noexcept
    : strand_(other.strand_),
      pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(other.status_) {
    other.pidfd_.reset();
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        strand_ = other.strand_;
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        other.pidfd_.reset();
        status_ = other.status_;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    if (pid_ > 0 && !status_) status_ = ExitStatus{end_group_and_reap(pid_)};
    pid_ = -1;
    pidfd_.reset();
}

error::Result<std::optional<ExitStatus>, int> Child::try_wait() {
    if (status_) return status_;
    // Seen ended but not reaped yet, so that its group can still be named.
    siginfo_t info{};
    int got;
    while ((got = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
    }
    if (got < 0) return error::fail(errno);
    if (info.si_pid == 0) return std::optional<ExitStatus>();
    status_ = ExitStatus{end_group_and_reap(pid_)};
    return status_;
}

asio::awaitable<error::Result<ExitStatus, int>> Child::wait() {
    for (;;) {
        auto now = try_wait();
        if (!now) co_return error::fail(now.error());
        if (*now) co_return **now;
        auto [failed] =
            co_await pidfd_->async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
        if (failed == asio::error::operation_aborted) co_return error::fail(ECANCELED);
        if (failed) co_return error::fail(failed.value());
    }
}

asio::awaitable<bool> Child::wait_for(std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    if (auto now = try_wait(); !now || *now) co_return true;
    // Both waits on the strand, so that the one that loses is cancelled
    // from the thread that owns it.
    auto race = [](asio::posix::stream_descriptor& pidfd, asio::strand<asio::any_io_executor> strand,
                   std::chrono::milliseconds limit) -> asio::awaitable<bool> {
        asio::steady_timer timer(strand, limit);
        auto first =
            co_await (pidfd.async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable)) ||
                      timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        co_return first.index() == 0;
    };
    auto raced = asio::co_spawn(strand_, race(*pidfd_, strand_, limit), asio::use_awaitable);
    co_return co_await std::move(raced);
}

bool Child::kill() {
    // A reaped child's group was ended when it was reaped.
    if (status_ || pid_ <= 0) return true;
    return ::kill(-pid_, SIGKILL) == 0 || errno == ESRCH;
}

}  // namespace async
