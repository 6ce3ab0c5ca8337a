/*
 * Launches the provider as a child process and holds it until the object goes. The constructor
 * opens a log file and two pipes, spawns the child, and reads its standard output until a READY
 * line gives the port that every endpoint address is built on. Descriptors, pid and log path go
 * into members as soon as they are held, so stop() can release whatever exists so far. Both the
 * failing paths of the constructor and the destructor rely on it.
 */
#include "provider.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "child.hpp"
#include "text/ascii.hpp"

namespace testing_support {

namespace {

const std::filesystem::path provider_dir = std::filesystem::path(QUORVELLE_SOURCE_DIR) / "tests" / "provider";

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Resetting to -1 makes a second close of the same member a no-op, so stop() may run at any stage
// of construction.
void close_fd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads from offset 0 with pread, which leaves the file offset alone. The child writes through the
// same open file, so a seek here would move the place where its next output lands.
std::string read_file(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

// The port of a line "READY <port>", or 0.
std::uint16_t ready_port(std::string_view line) {
    constexpr std::string_view prefix = "READY ";
    if (!line.starts_with(prefix)) return 0;
    line.remove_prefix(prefix.size());
    // At most five digits keep the sum at 99999 or below, so it cannot overflow. The range check
    // at the end then turns "READY 70000" into 0, while "READY 41234" gives 41234.
    if (line.empty() || line.size() > 5) return 0;
    unsigned value = 0;
    for (char c : line) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value > 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace

std::string provider_clients::id_token_client(std::string_view algorithm) {
    return std::string(id_token_prefix) + text::ascii::to_lower(algorithm);
}

ProviderProcess::ProviderProcess(const ProviderOptions& options) : password_(options.password) {
    const auto server = provider_dir / "server.mjs";
    // Checked before any descriptor or process exists, so this throw has nothing to release.
    if (!std::filesystem::exists(provider_dir / "node_modules" / "oidc-provider")) {
        throw std::runtime_error("the test provider's packages are missing in " + provider_dir.string() +
                                 ": run scripts/setup");
    }

    std::vector<std::string> args = {"node",       server.string(),  "--port",
                                     "0",          "--interactions", options.auto_interactions ? "auto" : "form",
                                     "--password", options.password, "--exit-with-stdin"};
    if (!options.at_hash) args.emplace_back("--no-at-hash");
    for (const auto& uri : options.extra_redirect_uris) {
        args.emplace_back("--redirect-uri");
        args.push_back(uri);
    }
    for (const auto& uri : options.extra_post_logout_redirect_uris) {
        args.emplace_back("--post-logout-redirect-uri");
        args.push_back(uri);
    }

    std::string log_template = (std::filesystem::temp_directory_path() / "quorvelle-provider-XXXXXX.log").string();
    // The call writes the chosen name over the X's in place, and 4 is the length of the ".log"
    // suffix. The path is stored only on success, so stop() never unlinks the bare template.
    log_fd_ = ::mkostemps(log_template.data(), 4, O_CLOEXEC);
    if (log_fd_ < 0) throw std::runtime_error(errno_text("creating the provider's log"));
    log_path_ = log_template;

    int in[2];
    int out[2];
    // Close-on-exec keeps this process's pipe ends out of the child. If the child inherited in[1],
    // its standard input would stay open after stop() closes the end held here.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        // A constructor that throws gets no destructor call, so each failing path from here on
        // calls stop() itself.
        stop();
        throw std::runtime_error(errno_text("pipe"));
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        stop();
        throw std::runtime_error(errno_text("pipe"));
    }
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];

    const auto [pid, spawned] = testing_support::spawn(args, {in[0], out[1], log_fd_}, true);
    pid_ = pid;
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed on this side, the read below returns 0 once no process holds
    // the write end, instead of waiting out the whole timeout.
    if (spawned != 0) {
        stop();
        throw std::runtime_error(testing_support::starting_failure(args, spawned));
    }

    // Read up to the READY line; the provider prints nothing else there.
    const auto deadline = std::chrono::steady_clock::now() + options.ready_timeout;
    std::string received;
    std::string failure;
    while (port_ == 0 && failure.empty()) {
        // Recomputed each round, so interrupted polls and stray output do not extend the deadline.
        // The cast truncates: less than one millisecond left counts as none.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure =
                "the provider did not report READY within " + std::to_string(options.ready_timeout.count()) + " ms";
            break;
        }
        pollfd ready{stdout_fd_, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0) {
            if (errno == EINTR) continue;
            failure = errno_text("poll");
            break;
        }
        // The next round finds the time used up and sets the timeout message.
        if (polled == 0) continue;
        char buffer[256];
        ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno_text("reading the provider's output");
            break;
        }
        if (n == 0) {
            failure = "the provider exited before it was ready";
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
        // A line may arrive in pieces: "READY 41" has no newline and stays in the buffer, and a
        // following "234\n" completes it to port 41234. Lines that give no port are dropped. The
        // break keeps a later line from setting the port back to 0.
        for (auto end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
            port_ = ready_port(std::string_view(received).substr(0, end));
            received.erase(0, end + 1);
            if (port_ != 0) break;
        }
    }
    if (port_ == 0) {
        // Must come before stop(), which closes the log's descriptor and leaves log() returning an
        // empty string.
        std::string printed = log();
        stop();
        throw std::runtime_error(failure + "; it printed:\n" + printed);
    }
    issuer_ = "http://127.0.0.1:" + std::to_string(port_);
}

ProviderProcess::~ProviderProcess() { stop(); }

// Closes standard input, sends SIGTERM, then polls every 10 ms for up to five seconds before
// resorting to SIGKILL. The log goes last, once the child has been waited for. A second call does
// nothing.
void ProviderProcess::stop() noexcept {
    close_fd(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waited == 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        }
        // Once the child is reaped the system may reuse its pid, so it is forgotten here and
        // cannot be signalled again.
        pid_ = -1;
    }
    close_fd(stdout_fd_);
    close_fd(log_fd_);
    if (!log_path_.empty()) {
        ::unlink(log_path_.c_str());
        log_path_.clear();
    }
}

std::string ProviderProcess::discovery_url() const { return issuer_ + "/.well-known/openid-configuration"; }
std::string ProviderProcess::authorization_endpoint() const { return issuer_ + "/auth"; }
std::string ProviderProcess::token_endpoint() const { return issuer_ + "/token"; }
std::string ProviderProcess::userinfo_endpoint() const { return issuer_ + "/me"; }
std::string ProviderProcess::jwks_uri() const { return issuer_ + "/jwks"; }
std::string ProviderProcess::end_session_endpoint() const { return issuer_ + "/session/end"; }

std::string ProviderProcess::log() const { return log_fd_ >= 0 ? read_file(log_fd_) : ""; }

std::string ProviderProcess::key_path(std::string_view file_name) {
    return (provider_dir / "keys" / file_name).string();
}

std::string ProviderProcess::key_text(std::string_view file_name) {
    std::ifstream in(key_path(file_name), std::ios::binary);
    // A file that cannot be opened gives an empty string, not an exception.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
