#pragma once
// A child process started in the background with its standard output on a
// pipe, for tests that read what it reports as it goes and then kill it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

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

}  // namespace testing_support
