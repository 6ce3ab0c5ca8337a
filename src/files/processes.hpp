#pragma once
// The processes that /proc shows to this user.

#include <sys/types.h>

#include <string>
#include <vector>

#include "error/os_error.hpp"
#include "error/result.hpp"

namespace files {

// The ids of the processes /proc lists now; those it lists until a read of
// it fails, none where it cannot be read at all. Never throws.
std::vector<pid_t> process_ids();

// The fields of /proc/<pid>/stat after the name in parentheses, which may
// hold anything: the state first, then the parent, the group, and so on
// (the start time is the 20th). Empty for a line of another shape; the
// read's failure (ENOENT: no such process) as it is.
error::Result<std::vector<std::string>, error::OsError> process_stat_fields(pid_t pid);

}  // namespace files
