// The file layer against what only another process can do to it: a writer
// killed at random moments, and a disk that fills up (a tmpfs in a private
// mount namespace). Both run tests/helpers/store_files_helper.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child.hpp"
#include "command.hpp"
#include "files/read.hpp"
#include "generations.hpp"
#include "store/files.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using test_files::TempDir;
using test_store::entries;
using test_store::read_file;

std::string message_of(const error::AppResult<error::Unit>& result) { return result ? "ok" : result.error().message; }

using testing_support::Child;

// The helper started in the background, its standard output on a pipe.
Child start_helper(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUORVELLE_STORE_FILES_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::start_child(argv);
}

TEST(StoreAtomicWriteCrash, AKilledWriterLeavesAWholeFileAndOnlyItsTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp.path() / "run.json";
    const std::set<std::string> allowed{"run.json", ".run.json.tmp"};
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, test_generations::contents(0))), "ok");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_us(0, 20'000);

    std::uint64_t last = 0;
    int temporary_left = 0;
    for (int kill_number = 1; kill_number <= 100; ++kill_number) {
        SCOPED_TRACE("kill " + std::to_string(kill_number));
        const auto finished =
            testing_support::kill_amid_writes(start_helper({"rewrite", target.string(), std::to_string(last)}),
                                              std::chrono::microseconds(pause_us(random)), last + 1);
        ASSERT_FALSE(finished.empty());

        auto names = entries(tmp.path());
        for (const auto& name : names) ASSERT_TRUE(allowed.count(name)) << "left behind: " << name;
        temporary_left += static_cast<int>(names.size()) - 1;

        // Whole, and no older than the last finished write; the one in flight may have landed.
        auto generation = test_generations::generation_of(read_file(target));
        ASSERT_TRUE(generation) << "the file is not the complete contents of any write";
        ASSERT_GE(*generation, finished.back());
        ASSERT_LE(*generation, finished.back() + 1);
        last = *generation;
    }
    RecordProperty("kills_that_left_a_temporary_file", temporary_left);

    // The next write takes over a left temporary file.
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, test_generations::contents(last + 1))), "ok");
    EXPECT_EQ(test_generations::generation_of(read_file(target)), last + 1);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"run.json"});
}

TEST(StoreAtomicWriteDiskFull, FailsWithoutLosingTheOldFileAndRecoversOnceThereIsSpace) {
    TempDir tmp;
    auto run = testing_support::run_command({QUORVELLE_STORE_FILES_HELPER, "disk-full", tmp.path().string()});
    ASSERT_TRUE(run.error.empty()) << run.error;
    if (run.exit_code == 77)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root or CAP_SYS_ADMIN): " << run.out;
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    const std::string temporary = tmp.path().string() + "/.projects.json.tmp";
    EXPECT_EQ(run.out,
              "filler: ok\n"
              "first write: ok\n"
              "write when full: could not write \"" +
                  temporary +
                  "\": No space left on device (os error 28)\n"
                  "target: old\n"
                  "entries: filler projects.json\n"
                  "write after freeing: ok\n"
                  "target: new\n"
                  "entries: projects.json\n");
    // The tmpfs lived only in the helper's namespace.
    EXPECT_TRUE(entries(tmp.path()).empty());
}

}  // namespace
