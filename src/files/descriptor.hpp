#pragma once
// Plain descriptors and the system calls on them that the program makes, each
// retried on EINTR. Every descriptor is opened close-on-exec: the browser is
// started while files are open.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "error/os_error.hpp"
#include "error/result.hpp"

namespace files {

// Owns a descriptor; closing errors are of no interest once the data is synced.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

private:
    int fd_;
};

// open(2) with O_CLOEXEC added; an invalid descriptor (errno set) on failure.
Descriptor open_file(const std::string& path, int flags, mode_t mode = 0);

// 0, or the errno of the first failed write.
int write_all(int fd, std::string_view bytes);

// fsync(2): 0 or errno.
int sync_descriptor(int fd);

// Makes a rename or a new entry in `dir` survive a power cut: 0 or errno. A
// directory that cannot be opened, or a file system that cannot sync
// directories, leaves the change made but unsynced: there is nothing more to
// do about it.
int sync_directory(const std::string& dir);

// Reads until the end of the file or until `most` bytes are in, whichever
// comes first; `expected` (a length the metadata gave) sizes the first
// buffer.
error::Result<std::string, error::OsError> read_up_to(int fd, std::size_t most, std::size_t expected = 0);

}  // namespace files
