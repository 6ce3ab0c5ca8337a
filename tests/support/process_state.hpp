#pragma once
// Whether a process is still at work, read from /proc.

#include <sys/types.h>

#include <string>

#include "temp_dir.hpp"

namespace test_processes {

// Running: there, and not a zombie that waits for whoever adopted it. The
// state follows the last ')' of the stat line, since the name may hold any.
inline bool running(pid_t pid) {
    const std::string stat = test_files::file_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace test_processes
