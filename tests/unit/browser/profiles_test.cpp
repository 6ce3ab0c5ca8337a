// Throw-away profiles: their names, their creation, the port file the
// browser leaves in them, their removal and the sweep of old ones.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "browser/profiles.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DevtoolsUrl, ComesFromTheFirstTwoLinesOnceBothAreThere) {
    struct Case {
        std::string file;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"9222\n/devtools/browser/abc", "ws://127.0.0.1:9222/devtools/browser/abc"},
        {"  9222 \r\n\t/devtools/browser/abc  \r\n", "ws://127.0.0.1:9222/devtools/browser/abc"},
        {"38161\n/devtools/browser/8425fbc7-cf81-474e-a38e-4702e09cebf8\nmore\n",
         "ws://127.0.0.1:38161/devtools/browser/8425fbc7-cf81-474e-a38e-4702e09cebf8"},
        // Not complete yet: the launch keeps waiting.
        {"", std::nullopt},
        {"9222", std::nullopt},
        {"9222\n", std::nullopt},
        {"9222\r\n", std::nullopt},
        // Not what a browser writes: the launch keeps waiting too.
        {"\n/devtools/browser/abc", std::nullopt},
        {"92a2\n/devtools/browser/abc", std::nullopt},
        {"0\n/devtools/browser/abc", std::nullopt},
        {"65536\n/devtools/browser/abc", std::nullopt},
        {"9222\n/devtools/page/abc", std::nullopt},
        {"9222\n/devtools/browser/", std::nullopt},
        {"9222\n/devtools/browser/a b", std::nullopt},
        {"9222\n/devtools/browser/abc?x#y", std::nullopt},
        {"9222\nhttp://elsewhere/devtools/browser/abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::devtools_url(c.file), c.url) << c.file;
}

TEST(ProfileName, IsThePrefixTheProcessIdAndNanoseconds) {
    EXPECT_EQ(browser::profile_name(4242, 1766200000123456789u), "quorvelle-browser-4242-1766200000123456789");
}

TEST(CreateProfileDir, MakesANewPrivateDirectoryEachTime) {
    test_files::TempDir temp;
    const fs::path parent = temp / "not/yet/there";
    std::set<fs::path> made;
    for (int i = 0; i < 3; ++i) {
        auto profile = browser::create_profile_dir(parent);
        ASSERT_TRUE(profile) << profile.error().text();
        EXPECT_EQ(profile->parent_path(), parent);
        EXPECT_TRUE(profile->filename().string().starts_with("quorvelle-browser-" + std::to_string(::getpid()) + "-"));
        struct stat status;
        ASSERT_EQ(::lstat(profile->c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        made.insert(*profile);
    }
    EXPECT_EQ(made.size(), 3u);
}

TEST(CreateProfileDir, ReportsTheSystemError) {
    test_files::TempDir temp;
    test_files::write_file(temp / "file", "x");
    for (const fs::path& parent : {temp / "file", temp / "file" / "below"}) {
        auto profile = browser::create_profile_dir(parent);
        ASSERT_FALSE(profile);
        EXPECT_EQ(profile.error().text(), "Not a directory (os error 20)");
    }
}

TEST(RemoveProfileDir, RemovesEverythingBelowAndIgnoresAGoneDirectory) {
    test_files::TempDir temp;
    const fs::path profile = temp / "quorvelle-browser-1-2";
    test_files::write_file(profile / "Default" / "Cookies", "data");
    fs::create_symlink(temp.path(), profile / "link-out");
    browser::remove_profile_dir(profile);
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile)));
    // The link was removed, not followed.
    EXPECT_TRUE(fs::exists(temp.path()));
    browser::remove_profile_dir(profile);
}

// Sets an entry's own modification time (a link's, not its target's).
void age(const fs::path& path, std::chrono::seconds ago) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    times[1].tv_sec -= ago.count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SweepProfiles, RemovesOnlyOldProfileDirectoriesOfOurOwn) {
    test_files::TempDir temp;
    const auto day = std::chrono::hours(24);
    const auto two_days = std::chrono::duration_cast<std::chrono::seconds>(2 * day);
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere / "keep-me");

    const fs::path old_profile = temp / "quorvelle-browser-1-5";
    test_files::write_file(old_profile / "Default" / "Preferences", "{}");
    age(old_profile, two_days);
    const fs::path old_other = temp / "quorvelle-browser-old";  // the prefix is what counts
    fs::create_directories(old_other);
    age(old_other, two_days);
    // Young ones are named after this process, which is alive: only their age counts.
    const std::string me = std::to_string(::getpid());
    const std::string kept[] = {
        "quorvelle-browser-" + me + "-6", "quorvelle-other-1-7",   "quorvelle-browser",
        "quorvelle-browser-1-8",          "quorvelle-browser-1-9", "quorvelle-browser-" + me + "-10"};
    fs::create_directories(temp / kept[0]);
    age(temp / kept[0], std::chrono::seconds(0));  // young
    fs::create_directories(temp / kept[1]);
    age(temp / kept[1], two_days);  // another name
    fs::create_directories(temp / kept[2]);
    age(temp / kept[2], two_days);  // without the prefix's last dash
    test_files::write_file(temp / kept[3], "");
    age(temp / kept[3], two_days);  // a file, not a directory
    fs::create_directory_symlink(elsewhere, temp / kept[4]);
    age(elsewhere, two_days);
    age(temp / kept[4], two_days);  // a link to an old directory
    fs::create_directories(temp / kept[5]);
    age(temp / kept[5], -std::chrono::hours(1));  // modified in the future

    EXPECT_EQ(browser::sweep_profiles(temp.path(), day), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_profile)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_other)));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(temp / name))) << name;
    EXPECT_TRUE(fs::exists(elsewhere / "keep-me"));
}

// The id of a process that has ended and been reaped.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(SweepProfiles, RemovesAYoungProfileOnlyWhenItsBrowserIsProvablyGone) {
    test_files::TempDir temp;
    const auto name = [](pid_t pid, std::string_view rest = "5") {
        return "quorvelle-browser-" + std::to_string(pid) + "-" + std::string(rest);
    };
    // A process that started after the profile was last modified did not make it.
    const pid_t later = ::fork();
    if (later == 0) {
        ::pause();
        ::_exit(0);
    }
    const pid_t gone = ended_process();
    // A process that names the profile as its browser profile, whoever made it.
    const fs::path used = temp / name(ended_process(), "6");
    const std::string flag = "--user-data-dir=" + used.string();
    const pid_t user_pid = ::fork();
    if (user_pid == 0) {
        // The flag stands as its first argument: nothing forks, so nothing outlives the test.
        ::execl("/bin/sleep", flag.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct Case {
        fs::path profile;
        std::chrono::seconds age;
        bool removed;
    };
    const Case cases[] = {
        {temp / name(gone), std::chrono::seconds(1), true},
        {temp / name(later), std::chrono::hours(1), true},
        {temp / name(later, "7"), -std::chrono::seconds(0), false},  // modified after it started: maybe its own
        {temp / name(::getpid()), std::chrono::seconds(0), false},
        {used, std::chrono::seconds(1), false},
        {temp / "quorvelle-browser-x-5", std::chrono::seconds(1), false},
        {temp / "quorvelle-browser-99999999999-5", std::chrono::seconds(1), false},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.profile);
        age(c.profile, c.age);
    }
    // Until the user has become `sh` with the flag in its command line.
    for (int tries = 0; tries < 500; ++tries) {
        if (test_files::file_text("/proc/" + std::to_string(user_pid) + "/cmdline").find("--user-data-dir") !=
            std::string::npos)
            break;
        ::usleep(10'000);
    }

    EXPECT_EQ(browser::sweep_profiles(temp.path(), std::chrono::hours(24)), 2u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.profile), !c.removed) << c.profile;
    for (pid_t child : {later, user_pid}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST(SweepProfiles, LeavesOtherUsersDirectoriesAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    test_files::TempDir temp;
    const fs::path theirs = temp / "quorvelle-browser-2-5";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    age(theirs, std::chrono::hours(72));
    EXPECT_EQ(browser::sweep_profiles(temp.path(), std::chrono::hours(24)), 0u);
    EXPECT_TRUE(fs::exists(theirs));
}

TEST(SweepProfiles, FindsNothingInAMissingDirectory) {
    test_files::TempDir temp;
    EXPECT_EQ(browser::sweep_profiles(temp / "missing", std::chrono::hours(24)), 0u);
}

}  // namespace
