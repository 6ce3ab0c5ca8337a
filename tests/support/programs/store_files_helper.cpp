// Child process for the file-layer tests: what a test cannot do in its own
// process, because it kills the writer or needs a mount namespace of its own.
//
//   store_files_helper rewrite TARGET LAST
//       Writes the contents of generations LAST+1, LAST+2, ... to TARGET, for
//       ever, and prints each number on its own line once its write returned.
//   store_files_helper disk-full DIR
//       In a private mount namespace, mounts a 1 MiB tmpfs on DIR and prints
//       what writes do there when it fills up. Exits 77 when the namespace or
//       the mount is not permitted.

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/read.hpp"
#include "generations.hpp"
#include "store/files.hpp"

namespace {

int rewrite(const std::filesystem::path& target, std::uint64_t last) {
    for (std::uint64_t n = last + 1;; ++n) {
        auto written = files::atomic_write_bytes(target, test_generations::contents(n));
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().message.c_str());
            return 1;
        }
        // One write(2) per line: a pipe never splits it, even when killed.
        std::string line = std::to_string(n) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
}

std::string entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

std::string outcome(const error::AppResult<error::Unit>& result) { return result ? "ok" : result.error().message; }

std::string contents_of(const std::filesystem::path& path, const std::string& old_bytes, const std::string& new_bytes) {
    auto bytes = files::read_bytes(path);
    if (!bytes) return bytes.error().text();
    if (*bytes == old_bytes) return "old";
    if (*bytes == new_bytes) return "new";
    return "something else";
}

int disk_full(const std::filesystem::path& dir) {
    if (::unshare(CLONE_NEWNS) != 0) {
        std::printf("unshare: %s\n", std::strerror(errno));
        return 77;
    }
    // Keep the tmpfs out of the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
        std::printf("mount: %s\n", std::strerror(errno));
        return 77;
    }
    const auto target = dir / "projects.json";
    const auto filler = dir / "filler";
    const std::string old_bytes(200 * 1024, 'o');
    const std::string new_bytes(500 * 1024, 'n');

    std::printf("filler: %s\n", outcome(files::atomic_write_bytes(filler, std::string(600 * 1024, 'f'))).c_str());
    std::printf("first write: %s\n", outcome(files::atomic_write_bytes(target, old_bytes)).c_str());
    std::printf("write when full: %s\n", outcome(files::atomic_write_bytes(target, new_bytes)).c_str());
    std::printf("target: %s\n", contents_of(target, old_bytes, new_bytes).c_str());
    std::printf("entries: %s\n", entries(dir).c_str());
    std::filesystem::remove(filler);
    std::printf("write after freeing: %s\n", outcome(files::atomic_write_bytes(target, new_bytes)).c_str());
    std::printf("target: %s\n", contents_of(target, old_bytes, new_bytes).c_str());
    std::printf("entries: %s\n", entries(dir).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "rewrite") return rewrite(args[1], std::stoull(args[2]));
    if (args.size() == 2 && args[0] == "disk-full") return disk_full(args[1]);
    std::fprintf(stderr, "usage: store_files_helper rewrite TARGET LAST | disk-full DIR\n");
    return 2;
}
