#include "files/write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "error/os_error.hpp"
#include "files/descriptor.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace files {

namespace {

using error::AppError;
using error::Unit;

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
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            err = EINVAL;
            return Descriptor(-1);
        }
        int rc;
        do rc = ::flock(fd.get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat held {
        }, named{};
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
    struct stat info {};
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
    if (slash == std::string::npos)
        target.dir = ".";
    else if (slash == 0)
        target.dir = "/";
    else
        target.dir = without_trailing_slashes(path.substr(0, slash));
    return target;
}

std::string temporary_of(const Target& target) {
    std::string tmp = target.dir;
    if (tmp.back() != '/') tmp += '/';
    return tmp + "." + target.name + ".tmp";
}

}  // namespace

error::AppResult<Unit> create_dirs(const std::filesystem::path& dir) {
    if (int err = make_dirs(dir.native()); err != 0)
        return error::fail(
            AppError::failed("could not create " + text::quoted_form(dir) + ": " + error::os_error_text(err)));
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
    if (!file.valid())
        return error::fail(
            AppError::failed("could not create " + text::quoted_form(tmp) + ": " + error::os_error_text(open_err)));
    // Whatever goes wrong before the rename, the target is untouched, and the
    // temporary file goes (while still ours) so no stale copy waits beside it.
    auto give_up = [&](const char* what, int err) {
        ::unlink(tmp.c_str());
        file.close();
        return error::fail(
            AppError::failed(std::string(what) + " " + text::quoted_form(tmp) + ": " + error::os_error_text(err)));
    };
    if (int err = write_all(file.get(), bytes); err != 0) return give_up("could not write", err);
    if (int err = sync_descriptor(file.get()); err != 0) return give_up("could not flush", err);

    int last_err = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (::rename(tmp.c_str(), target.c_str()) == 0) {
            file.close();
            // The new contents are in place; without this a power cut could bring back the old ones.
            if (int err = sync_directory(split->dir); err != 0)
                return error::fail(AppError::failed("could not flush " + text::quoted_form(split->dir) + ": " +
                                                    error::os_error_text(err)));
            return Unit{};
        }
        last_err = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    ::unlink(tmp.c_str());
    file.close();
    return error::fail(AppError::failed("could not rename " + text::quoted_form(tmp) + " to " +
                                        text::quoted_form(target) + ": " + error::os_error_text(last_err)));
}

}  // namespace files
