#include "store/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "text/quote.hpp"
#include "text/utf8.hpp"
#include "text/trim.hpp"

namespace store::files {

namespace {

using error::AppError;
using error::Unit;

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
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Every descriptor is close-on-exec: the browser is started while files are open.
Descriptor open_file(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return Descriptor(fd);
}

// Opens the temporary file, emptied, for this write alone. Writers of one
// target share the name (the export runs outside the store lock): the lock,
// taken before emptying and held until the rename, keeps two of them from
// mixing their bytes in one file, and the inode check catches a file that the
// previous holder renamed or removed while we waited for it.
//
// Something else planted under the temporary name (a link, a FIFO, a device:
// an export may go to a shared directory) is refused, never written through
// or waited on: a link fails the open, a FIFO without a reader too.
Descriptor open_temporary(const std::string& path, int& err) {
    for (;;) {
        Descriptor fd = open_file(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (!fd.valid()) {
            err = errno;
            return fd;
        }
        struct stat opened{};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            err = EINVAL;
            return Descriptor(-1);
        }
        int rc;
        do rc = ::flock(fd.get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat held{}, named{};
        // Where locks are not supported, go on as a lone writer would.
        if (rc == 0 && (::fstat(fd.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
                        held.st_dev != named.st_dev || held.st_ino != named.st_ino))
            continue;
        if (::ftruncate(fd.get(), 0) != 0) {
            err = errno;
            return Descriptor(-1);
        }
        return fd;
    }
}

int sync_descriptor(int fd) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// 0, or the errno of the first failed write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes a rename or a new entry in `dir` survive a power cut. A directory that
// cannot be opened, or a file system that cannot sync directories, leaves the
// change made but unsynced: there is nothing more to do about it.
int sync_directory(const std::string& dir) {
    Descriptor fd = open_file(dir, O_RDONLY | O_DIRECTORY);
    if (!fd.valid()) return 0;
    int err = sync_descriptor(fd.get());
    return err == EINVAL ? 0 : err;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The lexical parent: "" for a bare name, "/" for an entry of the root.
std::string parent_of(const std::string& path) {
    std::string trimmed = without_trailing_slashes(path);
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return without_trailing_slashes(trimmed.substr(0, slash));
}

bool is_directory(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int sync_parent(const std::string& path) {
    std::string parent = parent_of(path);
    return sync_directory(parent.empty() ? "." : parent);
}

// 0 or errno. Like mkdir -p; the parent of each created directory is synced.
int make_dirs(const std::string& path) {
    if (path.empty()) return 0;
    if (::mkdir(path.c_str(), 0777) == 0) return sync_parent(path);
    int err = errno;
    if (err != ENOENT) return is_directory(path) ? 0 : err;
    std::string parent = parent_of(path);
    if (parent.empty() || parent == without_trailing_slashes(path)) return err;
    if (int parent_err = make_dirs(parent); parent_err != 0) return parent_err;
    if (::mkdir(path.c_str(), 0777) == 0) return sync_parent(path);
    err = errno;
    return is_directory(path) ? 0 : err;
}


struct Target {
    std::string dir;   // "." for a bare name
    std::string name;  // the last component
};

std::optional<Target> split_target(const std::string& path) {
    // A trailing slash, "." or ".." name a directory, never a file to write.
    if (path.empty() || path.back() == '/') return std::nullopt;
    auto slash = path.rfind('/');
    Target target;
    target.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (target.name == "." || target.name == ".." || !text::utf8::is_valid(target.name)) return std::nullopt;
    if (slash == std::string::npos) target.dir = ".";
    else if (slash == 0) target.dir = "/";
    else target.dir = without_trailing_slashes(path.substr(0, slash));
    return target;
}

std::string temporary_of(const Target& target) {
    std::string tmp = target.dir;
    if (tmp.back() != '/') tmp += '/';
    return tmp + "." + target.name + ".tmp";
}

bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

error::AppResult<std::filesystem::path> data_dir(const desktop::AppPaths& app) {
    auto chosen = app.environment().variable(std::string(data_dir_variable));
    // Used exactly as set: only the blank test trims.
    if (chosen && text::utf8::is_valid(*chosen) && !text::is_blank(*chosen)) return std::filesystem::path(*chosen);
    auto desktop_dir = app.app_data_dir();
    if (!desktop_dir) return error::fail(AppError::failed("no app data directory: " + desktop_dir.error()));
    return *desktop_dir;
}

error::AppResult<std::filesystem::path> storage_dir(const desktop::AppPaths& app) {
    auto root = data_dir(app);
    if (!root) return root;
    auto made = create_dirs(*root);
    if (!made) return error::fail(made.error());
    return root;
}

error::AppResult<std::string> checked_id(std::string_view id) {
    bool valid = !id.empty() && id.size() <= 64;
    for (char c : id) valid = valid && is_id_char(c);
    if (!valid) return error::fail(AppError::not_found("no run with id " + text::quoted_form(id)));
    return std::string(id);
}

error::AppResult<Unit> create_dirs(const std::filesystem::path& dir) {
    if (int err = make_dirs(dir.native()); err != 0)
        return error::fail(AppError::failed("could not create " + text::quoted_form(dir) + ": " + error::os_error_text(err)));
    return Unit{};
}

std::optional<std::filesystem::path> temporary_path(const std::filesystem::path& target) {
    auto split = split_target(target.native());
    if (!split) return std::nullopt;
    return std::filesystem::path(temporary_of(*split));
}

error::AppResult<Unit> atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes) {
    auto split = split_target(target.native());
    if (!split) return error::fail(AppError::failed(text::quoted_form(target) + " has no file name"));
    const std::string tmp = temporary_of(*split);
    int open_err = 0;
    Descriptor file = open_temporary(tmp, open_err);
    if (!file.valid()) return error::fail(AppError::failed("could not create " + text::quoted_form(tmp) + ": " + error::os_error_text(open_err)));
    // Whatever goes wrong before the rename, the target is untouched, and the
    // temporary file goes (while still ours) so no stale copy waits beside it.
    auto give_up = [&](const char* what, int err) {
        ::unlink(tmp.c_str());
        file.close();
        return error::fail(AppError::failed(std::string(what) + " " + text::quoted_form(tmp) + ": " + error::os_error_text(err)));
    };
    if (int err = write_all(file.get(), bytes); err != 0) return give_up("could not write", err);
    if (int err = sync_descriptor(file.get()); err != 0) return give_up("could not flush", err);

    int last_err = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (::rename(tmp.c_str(), target.c_str()) == 0) {
            file.close();
            // The new contents are in place; without this a power cut could bring back the old ones.
            if (int err = sync_directory(split->dir); err != 0)
                return error::fail(AppError::failed("could not flush " + text::quoted_form(split->dir) + ": " + error::os_error_text(err)));
            return Unit{};
        }
        last_err = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    ::unlink(tmp.c_str());
    file.close();
    return error::fail(AppError::failed("could not rename " + text::quoted_form(tmp) + " to " + text::quoted_form(target) + ": " +
                              error::os_error_text(last_err)));
}

error::Result<std::string, error::OsError> read_bytes(const std::filesystem::path& path) {
    Descriptor file = open_file(path.native(), O_RDONLY);
    if (!file.valid()) return error::fail(error::OsError{errno});
    std::string bytes;
    struct stat info{};
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error::fail(error::OsError{errno});
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace store::files
