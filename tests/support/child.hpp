#pragma once
// The one way the tests start a child process, and a child started in the
// background with its standard output on a pipe, for tests that read what it
// reports as it goes and then kill it.

#include <sys/types.h>
#include <unistd.h>  // environ

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Where one of the child's standard streams goes: a descriptor of ours, the
// null device, or what this process has.
inline constexpr int null_device = -2;
inline constexpr int inherited = -1;
struct Streams {
    int in = inherited;
    int out = inherited;
    int err = inherited;
};

// Starts argv (argv[0] a path, or looked up on PATH with `search_path`) with
// its standard streams as given and `environment` (this process's unless
// given). The pid, or errno when it could not be started. Every other
// descriptor of ours stays out of the child: the tests open theirs
// close-on-exec, and dup2 clears the flag on the child's 0, 1 and 2 only.
struct Spawned {
    pid_t pid = -1;
    int error = 0;
};
Spawned spawn(const std::vector<std::string>& argv, Streams streams, bool search_path = false,
              char* const* environment = environ);

// "starting {argv[0]}: {system error}".
std::string starting_failure(const std::vector<std::string>& argv, int error);

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output
};

// argv[0] is a path. Throws when the child cannot be started.
Child start_child(const std::vector<std::string>& argv);

// Reads until a line break has arrived (true) or the output has ended (false).
bool read_line(int fd, std::string& out);

void read_to_end(int fd, std::string& out);

// The wait status, once the child has ended.
int wait_for(pid_t pid);

// For a writer child that prints the number of each write it finished on a
// line of its own: lets it go on for `pause` after its first write, kills it
// and answers the numbers it printed, which must run from `first` on one by
// one. A child that ended by itself, printed no number or skipped one fails
// the test, and the answer is then empty.
std::vector<std::uint64_t> kill_amid_writes(Child writer, std::chrono::microseconds pause, std::uint64_t first);

}  // namespace testing_support
