#include "async/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace async {

namespace {

// Owns the attribute objects of one posix_spawn call.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = 0;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Standard streams on the null device; every other descriptor closed,
        // whether or not it was opened close-on-exec.
        for (int fd = 0; fd < 3 && error == 0; ++fd)
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // The child starts with no signal blocked and every disposition at
        // its default, whatever this process ignores (SIGPIPE, say).
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
        if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Blocks until `pid` has ended and reaps it.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

}  // namespace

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

    SpawnSetup setup;
    if (setup.error != 0) return error::fail(setup.error);
    pid_t pid = -1;
    if (int failed = ::posix_spawn(&pid, program_text.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
        return error::fail(failed);
    // Through syscall: glibc 2.36's <sys/pidfd.h> declares pidfd_open
    // without C linkage, so C++ cannot link against it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int failed = errno;
        ::kill(pid, SIGKILL);
        reap(pid);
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
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        status_ = ExitStatus{reap(pid_)};
    }
    pid_ = -1;
    pidfd_.reset();
}

error::Result<std::optional<ExitStatus>, int> Child::try_wait() {
    if (status_) return status_;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (got < 0) return error::fail(errno);
    if (got == 0) return std::optional<ExitStatus>();
    status_ = ExitStatus{status};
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
    if (status_ || pid_ <= 0) return true;
    return ::kill(pid_, SIGKILL) == 0 || errno == ESRCH;
}

}  // namespace async
