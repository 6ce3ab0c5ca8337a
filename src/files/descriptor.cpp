/*
 * Turns single system calls into whole results: an interrupted call is repeated, and a short write
 * or read goes on from where it stopped. Failures travel as errno values, so each is picked up
 * directly after the call that set it; open_file leaves it in errno for its caller.
 */
#include "files/descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace files {

void Descriptor::close() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, a second close, such as the destructor's after an explicit one, cannot hit a
    // number that another open has been given since.
    fd_ = -1;
}

Descriptor open_file(const std::string& path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return Descriptor(fd);
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes nothing would repeat forever, so it ends as an error.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int sync_descriptor(int fd) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

int sync_directory(const std::string& dir) {
    Descriptor fd = open_file(dir, O_RDONLY | O_DIRECTORY);
    if (!fd.valid()) return 0;
    int err = sync_descriptor(fd.get());
    return err == EINVAL ? 0 : err;
}

error::Result<std::string, error::OsError> read_up_to(int fd, std::size_t most, std::size_t expected) {
    // The spare byte lets the read that finds the end fit without growing: 10000 expected gives
    // 10001 bytes, filled to 10000, and the next read returns 0.
    std::string bytes(std::min(most, std::max<std::size_t>(expected + 1, 4096)), '\0');
    std::size_t total = 0;
    while (total < most) {
        if (total == bytes.size()) bytes.resize(std::min(most, bytes.size() * 2));
        ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error::fail(error::OsError{errno});
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    bytes.resize(total);
    return bytes;
}

}  // namespace files
