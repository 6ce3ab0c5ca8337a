/*
 * Exercises the file layer mostly on real temporary directories: finding and creating the data
 * root, checking ids, quoting paths in messages, replacing files atomically, reading them back and
 * inspecting processes. Variables come from maps that the tests supply, so the real environment is
 * not touched. The write tests compare the target's bytes, the message and the directory listing,
 * since a leftover temporary file would not show in the returned result. The umask, the current
 * directory and the file size limit belong to the whole process, so each change to them is undone
 * before the test goes on.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/os_error.hpp"
#include "files/app_paths.hpp"
#include "files/processes.hpp"
#include "files/read.hpp"
#include "files/write.hpp"
#include "store/files.hpp"
#include "store_fixture.hpp"
#include "text/quote.hpp"

namespace {

namespace fs = std::filesystem;
using error::ErrorCode;
using test_files::TempDir;
using test_store::entries;
using test_store::FileSizeLimit;
using test_store::put_file;
using test_store::read_file;

// umask can only be read by setting it, so it is set to 0 and put back at once. Call this while no
// other thread creates files, as they would get the mask 0 in between.
mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Folds a result into one string so that a failed comparison prints the error's message. The error
// code is dropped and needs its own check.
std::string message_of(const error::AppResult<error::Unit>& result) { return result ? "ok" : result.error().message; }

// A process environment of the test's own: variables and the account's home.
files::UserEnvironment environment(std::map<std::string, std::string> variables,
                                   std::optional<std::string> account_home = "/home/account") {
    // The maps and strings are captured by copy because the returned functions outlive the
    // parameters. A name that is absent gives nullopt, which is distinct from a variable set to
    // "".
    return {[variables](const std::string& name) -> std::optional<std::string> {
                auto found = variables.find(name);
                if (found == variables.end()) return std::nullopt;
                return found->second;
            },
            [account_home] { return account_home; }};
}

const std::string test_identifier = "io.example.quorvelle";

// Fixes the identifier, so tests vary only the variables and the account's home. Passing nullopt
// means the account has no known home.
files::AppPaths app_with(std::map<std::string, std::string> variables,
                         std::optional<std::string> account_home = "/home/account") {
    return files::AppPaths(test_identifier, environment(std::move(variables), std::move(account_home)));
}

// ---- where the data root is ----

TEST(DesktopUserDataDir, FollowsTheBaseDirectoryRules) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> account_home;
        std::string expected;
    };
    // The order is an absolute XDG_DATA_HOME, then a non-empty HOME, then the account's home, with
    // .local/share added to the last two. An empty account home counts as unknown, as the last row
    // shows.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/me"}}, "/home/account", "/xdg/data"},
        // A relative or empty XDG_DATA_HOME is to be ignored.
        {{{"XDG_DATA_HOME", "xdg/data"}, {"HOME", "/home/me"}}, "/home/account", "/home/me/.local/share"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/me"}}, "/home/account", "/home/me/.local/share"},
        {{{"HOME", "/home/me"}}, "/home/account", "/home/me/.local/share"},
        {{{"HOME", ""}}, "/home/account", "/home/account/.local/share"},
        {{}, "/home/account", "/home/account/.local/share"},
        {{}, std::nullopt, "error: the home directory is unknown"},
        {{{"HOME", ""}}, "", "error: the home directory is unknown"},
    };
    for (const auto& c : cases) {
        auto found = files::user_data_dir(environment(c.variables, c.account_home));
        EXPECT_EQ(found ? found->string() : "error: " + found.error(), c.expected);
    }
}

TEST(DesktopAppPaths, NameTheDataDirectoryAfterTheIdentifier) {
    auto app = app_with({{"XDG_DATA_HOME", "/xdg"}});
    auto dir = app.app_data_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, fs::path("/xdg/io.example.quorvelle"));

    // Three lower-case labels, the last being the product.
    std::string id(files::app_identifier);
    EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2);
    EXPECT_TRUE(id.ends_with(".quorvelle"));
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c == '.' || (c >= 'a' && c <= 'z'); }));
    // Without arguments AppPaths takes the application's own identifier.
    EXPECT_EQ(files::AppPaths().identifier(), id);
}

TEST(StoreDataDir, UnsetOrBlankOrUndecodableVariableGivesTheDesktopDirectory) {
    // Blank includes Unicode white space: the sixth value holds an ideographic space, a no-break
    // space and a line separator.
    const std::optional<std::string> values[] = {
        std::nullopt, "", "   ", " \t \t", "\n", "\u3000\u00a0\u2028",
        "\xff/data",  // not UTF-8
    };
    for (const auto& value : values) {
        std::map<std::string, std::string> variables{{"XDG_DATA_HOME", "/xdg"}};
        // Unset leaves the key out of the map, so it is tested apart from the empty value.
        if (value) variables["QUORVELLE_DATA_DIR"] = *value;
        auto root = store::files::data_dir(app_with(variables));
        ASSERT_TRUE(root) << root.error().message;
        EXPECT_EQ(*root, fs::path("/xdg/io.example.quorvelle")) << (value ? *value : "unset");
    }
}

TEST(StoreDataDir, UsesTheVariableExactlyAsSet) {
    // One character that is not white space makes the value count, and then nothing is trimmed or
    // made absolute: " /data root " keeps its outer spaces.
    for (std::string value : {" /data root ", "/data", "relative/dir", "\t/x"}) {
        auto root = store::files::data_dir(app_with({{"QUORVELLE_DATA_DIR", value}, {"XDG_DATA_HOME", "/xdg"}}));
        ASSERT_TRUE(root) << root.error().message;
        // native() compares the exact text; comparing paths would go element by element and treat
        // "a//b" and "a/b" as equal.
        EXPECT_EQ(root->native(), value);
    }
}

TEST(StoreDataDir, FailsWhenTheDesktopHasNoDirectory) {
    // The blank variable counts as unset, and with neither HOME nor an account home the fallback
    // fails too.
    auto root = store::files::data_dir(app_with({{"QUORVELLE_DATA_DIR", " "}}, std::nullopt));
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().code, ErrorCode::Failed);
    EXPECT_EQ(root.error().message, "no app data directory: the home directory is unknown");

    auto storage = store::files::storage_dir(app_with({}, std::nullopt));
    ASSERT_FALSE(storage);
    EXPECT_EQ(storage.error().message, "no app data directory: the home directory is unknown");
}

TEST(StoreStorageDir, CreatesTheRootWithItsParents) {
    TempDir tmp;
    const fs::path root = tmp / "a/b/data root";
    auto made = store::files::storage_dir(app_with({{"QUORVELLE_DATA_DIR", root.string()}}));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, root);
    ASSERT_TRUE(fs::is_directory(root));
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // The kernel removes the umask bits from the mode given to mkdir: with a umask of 022, 0777
    // becomes 0755.
    EXPECT_EQ(info.st_mode & 0777, 0777 & ~current_umask());
}

TEST(StoreStorageDir, LeavesAnExistingRootAsItIs) {
    TempDir tmp;
    put_file(tmp / "projects.json", "{}");
    ::chmod(tmp.path().c_str(), 0750);
    auto made = store::files::storage_dir(app_with({{"QUORVELLE_DATA_DIR", tmp.path().string()}}));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"projects.json"});
    EXPECT_EQ(read_file(tmp / "projects.json"), "{}");
    // A mode of 0750 would show up any attempt to reset the permissions of an existing root.
    EXPECT_EQ(fs::status(tmp.path()).permissions(), fs::perms(0750));

    // A trailing slash names the same directory.
    auto again = store::files::storage_dir(app_with({{"QUORVELLE_DATA_DIR", tmp.path().string() + "/"}}));
    EXPECT_TRUE(again) << again.error().message;
}

TEST(StoreStorageDir, NamesTheRootWhenItCannotBeCreated) {
    // Running as root, permissions cannot stop mkdir: a file in the way can.
    TempDir tmp;
    put_file(tmp / "file", "x");
    struct Case {
        fs::path root;
        std::string error;
    };
    // A regular file among the parents gives error 20, and a file at the root's own place gives
    // 17. The message names the whole root even when a parent is at fault, as for file/a/b.
    const Case cases[] = {
        {tmp / "file/data", "Not a directory (os error 20)"},
        {tmp / "file/a/b", "Not a directory (os error 20)"},
        {tmp / "file", "File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        auto made = store::files::storage_dir(app_with({{"QUORVELLE_DATA_DIR", c.root.string()}}));
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, ErrorCode::Failed);
        EXPECT_EQ(made.error().message, "could not create \"" + c.root.string() + "\": " + c.error);
    }
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"file"});
    EXPECT_EQ(read_file(tmp / "file"), "x");
}

TEST(StoreCreateDirs, CreatesRunDirectoriesAndAcceptsExistingOnes) {
    TempDir tmp;
    ASSERT_EQ(message_of(files::create_dirs(tmp / "runs/p1")), "ok");
    EXPECT_TRUE(fs::is_directory(tmp / "runs/p1"));
    // Creating a directory that already exists is a success, so callers need not check first.
    EXPECT_EQ(message_of(files::create_dirs(tmp / "runs/p1")), "ok");
    // A symlink to a directory counts as the directory.
    fs::create_directory_symlink(tmp / "runs", tmp / "link");
    EXPECT_EQ(message_of(files::create_dirs(tmp / "link")), "ok");

    put_file(tmp / "runs/file", "");
    EXPECT_EQ(message_of(files::create_dirs(tmp / "runs/file/p2")),
              "could not create \"" + (tmp / "runs/file/p2").string() + "\": Not a directory (os error 20)");
}

// ---- ids ----

TEST(StoreCheckedId, AcceptsOnlyShortIdsOfTheSafeCharacters) {
    // 26 + 26 + 10 letters and digits plus '-' and '_' make 64, which is both the full set of
    // accepted characters and the greatest length. One more character is refused below.
    const std::string longest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    ASSERT_EQ(longest.size(), 64u);
    for (const std::string& id : {std::string("a"), std::string("Z"), std::string("7"), std::string("-"),
                                  std::string("q3_Zk-9xYbW2"), longest}) {
        auto checked = store::files::checked_id(id);
        ASSERT_TRUE(checked) << id;
        EXPECT_EQ(*checked, id);
    }
    struct Case {
        std::string id;
        std::string message;
    };
    // A malformed id gets the same NotFound error as an unknown run, with the id quoted and
    // escaped. Dots and slashes are refused, so an accepted id cannot lead to another directory.
    // The last id needs its explicit length, because a plain literal would end at the null.
    const Case refused[] = {
        {"", R"(no run with id "")"},
        {longest + "a", "no run with id \"" + longest + "a\""},
        {"a.b", R"(no run with id "a.b")"},
        {"..", R"(no run with id "..")"},
        {"a/b", R"(no run with id "a/b")"},
        {"../etc", R"(no run with id "../etc")"},
        {"a b", R"(no run with id "a b")"},
        {"caf\u00e9", "no run with id \"caf\u00e9\""},
        {"\u00e9", "no run with id \"\u00e9\""},
        {"a\"b", R"(no run with id "a\"b")"},
        {"a\\b", R"(no run with id "a\\b")"},
        {"a\nb", R"(no run with id "a\nb")"},
        {std::string("a\0b", 3), R"(no run with id "a\0b")"},
    };
    for (const auto& c : refused) {
        auto checked = store::files::checked_id(c.id);
        ASSERT_FALSE(checked) << c.id;
        EXPECT_EQ(checked.error().code, ErrorCode::NotFound);
        EXPECT_EQ(checked.error().message, c.message);
    }
}

// ---- how messages show paths and system errors ----

TEST(StoreQuotedForm, EscapesWhatCannotBeShownAsIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/projects.json", R"("/data/projects.json")"},
        {"/a \"b\"", R"("/a \"b\"")"},
        {"C:\\x", R"("C:\\x")"},
        {"a\tb\rc\n", R"("a\tb\rc\n")"},
        {"\x01\x7f", R"("\u{1}\u{7f}")"},
        {"/d\u00e9j\u00e0/\u65e5", "\"/d\u00e9j\u00e0/\u65e5\""},
        {"/x\xff\xfey", R"("/x\xFF\xFEy")"},
        {"\xc3", R"("\xC3")"},  // cut-off character
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(text::quoted_form(text), shown);
    EXPECT_EQ(text::quoted_form(fs::path("/a b/\"c\"")), R"("/a b/\"c\"")");
}

TEST(StoreOsErrorText, IsTheSystemDescriptionAndNumber) {
    // The descriptions and numbers are those of Linux.
    EXPECT_EQ(error::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(error::os_error_text(ENOSPC), "No space left on device (os error 28)");
    EXPECT_EQ((error::OsError{EISDIR}).text(), "Is a directory (os error 21)");
}

// ---- atomic writes ----

TEST(StoreAtomicWrite, WritesAndReplacesLeavingNoTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp / "projects.json";
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, "{\"schema_version\": 3}")), "ok");
    EXPECT_EQ(read_file(target), "{\"schema_version\": 3}");
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, "")), "ok");
    EXPECT_EQ(read_file(target), "");
    // The explicit length keeps the leading null byte, at which a plain literal would end.
    const std::string binary("\0\xff\n\r", 4);
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, binary)), "ok");
    EXPECT_EQ(read_file(target), binary);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"projects.json"});
    // The file has the mode of an ordinary new file, 0666 less the umask, even though it first
    // existed under a temporary name.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~current_umask()));
}

TEST(StoreAtomicWrite, TemporaryFileIsADotNamedSibling) {
    // The name is a dot, the file name and ".tmp". It stays in the target's directory because
    // rename cannot cross file systems. A bare name gets "./" so that it has a directory as well.
    const std::pair<std::string, std::string> cases[] = {
        {"/data/projects.json", "/data/.projects.json.tmp"},
        {"/data/runs/p/r.json", "/data/runs/p/.r.json.tmp"},
        {"/x", "/.x.tmp"},
        {"a//b", "a/.b.tmp"},
        {"rel/b", "rel/.b.tmp"},
        {"bare.json", "./.bare.json.tmp"},
        {"./bare.json", "./.bare.json.tmp"},
        {".hidden", "./..hidden.tmp"},
    };
    for (const auto& [target, temporary] : cases) {
        auto found = files::temporary_path(target);
        ASSERT_TRUE(found) << target;
        EXPECT_EQ(found->native(), temporary);
    }
}

TEST(StoreAtomicWrite, WritesABareNameInTheCurrentDirectory) {
    TempDir tmp;
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    auto written = files::atomic_write_bytes("bare.json", "[]");
    // Restored before the first ASSERT, which would otherwise return early and leave later tests
    // in the wrong directory.
    fs::current_path(before);
    ASSERT_EQ(message_of(written), "ok");
    EXPECT_EQ(read_file(tmp / "bare.json"), "[]");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"bare.json"});
}

TEST(StoreAtomicWrite, RefusesTargetsWithoutAFileName) {
    TempDir tmp;
    const std::string dir = tmp.path().string();
    // The last target does have a name, but one that is not UTF-8, and it is refused with the same
    // wording.
    const std::pair<std::string, std::string> cases[] = {
        {"/", R"("/" has no file name)"},
        {"", R"("" has no file name)"},
        {dir + "/..", "\"" + dir + "/..\" has no file name"},
        {dir + "/.", "\"" + dir + "/.\" has no file name"},
        {dir + "/sub/", "\"" + dir + "/sub/\" has no file name"},
        {dir + "/\xff.json", "\"" + dir + "/\\xFF.json\" has no file name"},
    };
    for (const auto& [target, message] : cases) {
        auto written = files::atomic_write_bytes(target, "x");
        ASSERT_FALSE(written) << target;
        EXPECT_EQ(written.error().code, ErrorCode::Failed);
        EXPECT_EQ(written.error().message, message);
        EXPECT_FALSE(files::temporary_path(target)) << target;
    }
    // The refusal comes before anything is created.
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST(StoreAtomicWrite, NamesTheTemporaryFileWhenItCannotBeCreated) {
    TempDir tmp;
    put_file(tmp / "file", "x");
    const std::string dir = tmp.path().string();
    // The message names the temporary file because that is the first one opened. Missing parent
    // directories are not created by a write.
    const std::pair<fs::path, std::string> cases[] = {
        {tmp / "missing/run.json",
         "could not create \"" + dir + "/missing/.run.json.tmp\": No such file or directory (os error 2)"},
        {tmp / "file/run.json", "could not create \"" + dir + "/file/.run.json.tmp\": Not a directory (os error 20)"},
    };
    for (const auto& [target, message] : cases) {
        auto written = files::atomic_write_bytes(target, "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, ErrorCode::Failed);
        EXPECT_EQ(written.error().message, message);
    }
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"file"});
}

TEST(StoreAtomicWrite, RefusesWhatIsPlantedUnderTheTemporaryName) {
    TempDir tmp;
    put_file(tmp / "victim", "keep me");
    put_file(tmp / "r.json", "old");
    fs::create_symlink(tmp / "victim", tmp / ".r.json.tmp");
    auto linked = files::atomic_write_bytes(tmp / "r.json", "new");
    ASSERT_FALSE(linked);
    // Error 40 is ELOOP, which open gives for a symlink under O_NOFOLLOW. Following the link would
    // have overwritten the victim.
    EXPECT_NE(linked.error().message.find("(os error 40)"), std::string::npos) << linked.error().message;
    EXPECT_EQ(read_file(tmp / "victim"), "keep me");
    EXPECT_EQ(read_file(tmp / "r.json"), "old");

    put_file(tmp / "s.json", "old");
    ASSERT_EQ(::mkfifo((tmp / ".s.json.tmp").c_str(), 0600), 0);
    auto piped = files::atomic_write_bytes(tmp / "s.json", "new");  // must not wait for a reader
    ASSERT_FALSE(piped);
    // Error 6 is ENXIO, given when a pipe without a reader is opened for writing without blocking.
    // A blocking open would hang the test.
    EXPECT_NE(piped.error().message.find("(os error 6)"), std::string::npos) << piped.error().message;
    EXPECT_EQ(read_file(tmp / "s.json"), "old");
}

TEST(StoreAtomicWrite, ReusesATemporaryFileLeftByACrash) {
    TempDir tmp;
    put_file(tmp / "r.json", "old");
    put_file(tmp / ".r.json.tmp", std::string(10000, 'x'));  // longer than the new contents
    ASSERT_EQ(message_of(files::atomic_write_bytes(tmp / "r.json", "new")), "ok");
    // If the leftover were not cut to length, 9997 of its bytes would still follow "new".
    EXPECT_EQ(read_file(tmp / "r.json"), "new");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"r.json"});
}

// Whole contents of write n of the concurrency test: a mixture or a cut never equals one.
std::string whole(std::uint64_t n) {
    // A line with the number, then one repeated letter up to a length that depends on n. For n =
    // 101 the letter is 'x' (101 % 26 = 23) and the size 601000 bytes, number line included.
    std::string out = std::to_string(n) + "\n";
    out.resize(500'000 + n * 1000, static_cast<char>('a' + n % 26));
    return out;
}

// Reads the number from the first line, builds the contents it stands for and compares them all.
// Allowing one to six digits and nothing else means stoull can neither throw nor overflow.
bool is_whole(const std::string& bytes) {
    auto end = bytes.find('\n');
    if (end == std::string::npos || end == 0 || end > 6) return false;
    for (std::size_t i = 0; i < end; ++i)
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    return bytes == whole(std::stoull(bytes.substr(0, end)));
}

TEST(StoreAtomicWrite, WritersOfOneTargetNeverMixTheirContents) {
    // The export command writes outside the store lock: two writes of one file may overlap.
    TempDir tmp;
    const fs::path target = tmp / "export.json";
    // Gives the reading loop a complete file from its first pass on.
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, whole(0))), "ok");

    constexpr int writer_count = 3;
    // One slot for each writer, so the threads need no lock; the slots are read only after the
    // joins.
    std::vector<std::string> failures(writer_count);
    std::atomic<int> running{writer_count};
    std::vector<std::thread> writers;
    // The index is captured by value because it changes as the loop goes on. The rest is captured
    // by reference and outlives the threads, which are joined below.
    for (int w = 0; w < writer_count; ++w)
        writers.emplace_back([&, w] {
            for (std::uint64_t k = 1; k <= 10; ++k) {
                // The numbers never repeat: 1 to 10, 101 to 110 and 201 to 210.
                auto written = files::atomic_write_bytes(target, whole(100 * w + k));
                if (!written && failures[w].empty()) failures[w] = written.error().message;
            }
            // Comes last in each thread, so the reading loop ends only when all writes are done.
            --running;
        });
    int torn = 0;
    // Reads while the writers run, which is the only time a half-written target could be seen.
    while (running > 0)
        if (!is_whole(read_file(target))) ++torn;
    for (auto& writer : writers) writer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failures, std::vector<std::string>(writer_count));
    // Which write ends up last is left open; it only has to be a complete one.
    EXPECT_TRUE(is_whole(read_file(target)));
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"export.json"});
}

TEST(StoreAtomicWrite, GivesUpAfterFiveRenamesAndRemovesTheTemporaryFile) {
    // A directory with an entry cannot be replaced by a file, whoever we are.
    TempDir tmp;
    const fs::path target = tmp / "busy";
    fs::create_directory(target);
    // The entry keeps the directory from being empty and lets the test show that its contents
    // survive.
    put_file(target / "inside", "kept");

    auto started = std::chrono::steady_clock::now();
    auto written = files::atomic_write_bytes(target, "new");
    auto slept = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ErrorCode::Failed);
    const std::string dir = tmp.path().string();
    EXPECT_EQ(written.error().message,
              "could not rename \"" + dir + "/.busy.tmp\" to \"" + dir + "/busy\": Is a directory (os error 21)");
    // Five waits, each 20 ms longer than the one before, add up to 300 ms. Only the lower bound is
    // checked, since a sleep may take longer.
    EXPECT_GE(slept, std::chrono::milliseconds(20 + 40 + 60 + 80 + 100));
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"busy"});
    EXPECT_EQ(read_file(target / "inside"), "kept");
}

TEST(StoreAtomicWrite, FailedWriteKeepsTheTargetAndRemovesTheTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp / "projects.json";
    const std::string old_bytes(100'000, 'o');
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, old_bytes)), "ok");
    {
        // Caps file size at 1 MiB, so the 3 MiB write fails part of the way through with error 27.
        // The inner scope ends the limit before the write is tried again.
        FileSizeLimit limit(1 << 20);
        auto written = files::atomic_write_bytes(target, std::string(3 << 20, 'n'));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, ErrorCode::Failed);
        EXPECT_EQ(written.error().message,
                  "could not write \"" + tmp.path().string() + "/.projects.json.tmp\": File too large (os error 27)");
    }
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"projects.json"});

    // The same contents now go through, which shows that the limit caused the failure and that
    // nothing left over blocks a later write.
    ASSERT_EQ(message_of(files::atomic_write_bytes(target, std::string(3 << 20, 'n'))), "ok");
    EXPECT_EQ(read_file(target), std::string(3 << 20, 'n'));
}

TEST(StoreReadBytes, ReadsWholeFilesAndReportsTheSystemError) {
    TempDir tmp;
    std::string big(3'000'000, 'b');
    // Marks the start of each 4096-byte block with its number, cut to one byte, so a lost or
    // repeated block would change the contents.
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
    put_file(tmp / "big", big);
    auto bytes = files::read_bytes(tmp / "big");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, big);
    auto missing = files::read_bytes(tmp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    // Linux lets a directory be opened for reading and fails only at the read, so this covers an
    // error after a successful open.
    auto directory = files::read_bytes(tmp.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().text(), "Is a directory (os error 21)");
}

}  // namespace

namespace {

TEST(FilesProcesses, ListsThisProcessAndReadsItsStat) {
    const auto ids = files::process_ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), ::getpid()), ids.end());
    const auto fields = files::process_stat_fields(::getpid());
    ASSERT_TRUE(fields);
    // The list starts at the state, the third field of Linux's stat line, so 20 entries reach up
    // to field 22, the start time.
    ASSERT_GE(fields->size(), 20u);
    EXPECT_EQ((*fields)[0], "R") << "the state of a process reading its own stat";
    EXPECT_EQ((*fields)[1], std::to_string(::getppid()));
    EXPECT_EQ((*fields)[2], std::to_string(::getpgrp()));
    // The largest pid_t lies above Linux's highest process id, so no such process can exist.
    const auto gone = files::process_stat_fields(std::numeric_limits<pid_t>::max());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ENOENT);
}

}  // namespace
