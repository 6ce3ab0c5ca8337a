#pragma once

// Runs a program to its end and collects what it prints.

#include <string>
#include <vector>

namespace testing_support {

struct CommandResult {
    // The exit code, or 128 + the signal that ended it; -1 when it could not
    // be started (error then says why).
    int exit_code = -1;
    std::string out;
    std::string err;
    std::string error;
};

// argv[0] is looked up on PATH. Standard input is empty.
CommandResult run_command(const std::vector<std::string>& argv);

}  // namespace testing_support
