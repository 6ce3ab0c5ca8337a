#pragma once

// A child process whose standard input, output and error are pipes of the
// test: lines in, lines out. Stopped by its own pid when the test is done.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class PipedProcess {
public:
    // `environment` entries replace or add variables of this process's
    // environment; an entry whose value is nullopt removes the variable.
    // Throws std::runtime_error when the program cannot be started.
    PipedProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& environment);
    ~PipedProcess();

    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes to the child's standard input (a line break is not added).
    void write(std::string_view text);
    // End of input for the child.
    void close_input();

    // The next line of standard output without its line break; nothing at the
    // end of output, or when none came within `limit` (a guard against a hung
    // child, not a measure of speed).
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Every remaining line until the end of output (or the limit).
    std::vector<std::string> read_lines_to_end(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Waits for the child to end: its exit code, or 128 + the signal.
    int wait();

    // What the child wrote on standard error so far.
    const std::string& errors() const { return err_; }

private:
    // Reads what is there from both pipes, waiting up to `limit`; false when
    // nothing came in time.
    bool pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

}  // namespace testing_support
