#include "commands/import_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "error/os_error.hpp"
#include "text/utf8.hpp"
#include "store/files.hpp"

namespace commands {

namespace {

using error::AppError;
using error::ErrorCode;

AppError failed(int code) { return AppError::failed(error::os_error_text(code)); }
AppError invalid(int code) { return AppError::invalid(error::os_error_text(code)); }

AppError too_large(std::uint64_t length) {
    return AppError::invalid("this file is " + std::to_string(length) + " bytes: an export is at most " +
                             std::to_string(import_limit));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// What the metadata alone refuses: a directory, anything else that is not a
// regular file, and a file over the limit.
error::AppResult<error::Unit> readable_kind(const struct stat& meta) {
    if (S_ISDIR(meta.st_mode)) return error::fail(invalid(EISDIR));
    if (!S_ISREG(meta.st_mode)) return error::fail(AppError::invalid(not_a_regular_file_text()));
    auto length = static_cast<std::uint64_t>(meta.st_size);
    if (length > import_limit) return error::fail(too_large(length));
    return error::Unit{};
}

// Up to the limit plus one byte, so that a file that grew after its length was
// checked is caught without holding all of it. The buffer starts at the
// length the metadata gave.
error::AppResult<std::string> read_bounded(int fd, std::uint64_t expected) {
    constexpr std::size_t most = import_limit + 1;
    std::string bytes(static_cast<std::size_t>(expected) + 1, '\0');
    std::size_t total = 0;
    while (total < most) {
        if (total == bytes.size()) bytes.resize(std::min(most, bytes.size() * 2));
        ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error::fail(invalid(errno));
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total > import_limit) {
        struct stat meta {};
        std::uint64_t length = total;
        if (::fstat(fd, &meta) == 0 && static_cast<std::uint64_t>(meta.st_size) > length) length = meta.st_size;
        return error::fail(too_large(length));
    }
    bytes.resize(total);
    return bytes;
}

}  // namespace

const std::string& not_a_regular_file_text() {
    static const std::string text = "this is not a regular file: choose a file that a project was exported to";
    return text;
}

error::AppResult<std::string> read_import_file(const std::filesystem::path& path) {
    // The metadata decides before anything is opened: opening a device can
    // itself have effects, and a FIFO's open waits for a writer.
    struct stat meta {};
    if (::stat(path.c_str(), &meta) != 0) return error::fail(failed(errno));
    auto kind = readable_kind(meta);
    if (!kind) return error::fail(std::move(kind.error()));

    // Non-blocking all the same, and checked again once open, for a path
    // that was replaced in between; the flag does not change how a regular
    // file reads.
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return error::fail(invalid(errno));
    Descriptor file(fd);
    if (::fstat(file.get(), &meta) != 0) return error::fail(failed(errno));
    kind = readable_kind(meta);
    if (!kind) return error::fail(std::move(kind.error()));
    auto bytes = read_bounded(file.get(), static_cast<std::uint64_t>(meta.st_size));
    if (!bytes) return bytes;
    if (!text::utf8::is_valid(*bytes)) return error::fail(AppError::invalid("stream did not contain valid UTF-8"));
    return bytes;
}

}  // namespace commands
