#pragma once
// A failed system call as the program reports it.

#include <string>

namespace error {

// The system's description of errno `code`, then " (os error <code>)":
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// A failed system call, kept as its errno.
struct OsError {
    int code = 0;
    std::string text() const { return os_error_text(code); }
};

}  // namespace error
