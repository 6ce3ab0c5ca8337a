#pragma once
// A data root of the test's own, and what the store tests check about the
// files in it: their exact bytes, their modification times, and which exist.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/read.hpp"
#include "files/write.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "temp_dir.hpp"
#include "text/quote.hpp"
#include "workflows/setup.hpp"

namespace test_store {

namespace fs = std::filesystem;

using test_files::TempDir;

inline std::string read_file(const fs::path& path) {
    auto bytes = files::read_bytes(path);
    if (!bytes) throw std::runtime_error(path.string() + ": " + bytes.error().text());
    return *bytes;
}

inline void put_file(const fs::path& path, const std::string& bytes) { test_files::write_file(path, bytes); }

// Every entry under `dir`, as paths relative to it, sorted; directories end in "/".
inline std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_directory() && !entry.is_symlink()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names in one directory, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry under a directory with its bytes (files) and its modification
// time to the nanosecond: equal snapshots mean nothing was written, renamed,
// created or deleted in between.
struct Snapshot {
    struct Entry {
        std::string bytes;
        long long mtime_ns = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::map<std::string, Entry> entries;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline Snapshot snapshot(const fs::path& dir) {
    Snapshot shot;
    for (const auto& name : tree(dir)) {
        const fs::path path = dir / name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat " + path.string());
        Snapshot::Entry entry;
        entry.mtime_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) entry.bytes = read_file(path);
        shot.entries[name] = entry;
    }
    return shot;
}

inline store::Store open_ok(const fs::path& root) {
    auto opened = store::Store::open(root, workflows::new_setup);
    if (!opened) throw std::runtime_error("open failed: " + opened.error().message);
    return std::move(opened).value();
}

template <class T> std::string message_of(const error::AppResult<T>& result) {
    return result ? std::string("ok") : result.error().message;
}

template <class T> std::string code_of(const error::AppResult<T>& result) {
    return result ? std::string("ok") : std::string(error::code_text(result.error().code));
}

// The value, or an exception carrying the error's message.
template <class T> T must(error::AppResult<T> result) {
    if (!result) throw std::runtime_error(result.error().message);
    return std::move(result).value();
}

// The quoted form of a path, as messages show it.
inline std::string quoted(const fs::path& path) { return text::quoted_form(path); }

// Lowers this process's file size limit, with SIGXFSZ ignored, so that
// write(2) fails with EFBIG ("File too large (os error 27)") past the limit;
// restores both when done.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

// The message of a write of `target` that the file size limit stopped.
inline std::string too_large(const fs::path& target) {
    return "could not write " + quoted(*files::temporary_path(target)) + ": File too large (os error 27)";
}

}  // namespace test_store
