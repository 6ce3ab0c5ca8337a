/*
 * Runs `host::app_setup` against a fake shell and a scratch directory, and checks what a start
 * leaves behind or which text it fails with. The shell is handed the data directory as a variable
 * and records the titles it is given. Setup prepares the data directory and its store before it
 * titles the window, so an empty title list shows that an earlier step stopped it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_shell.hpp"
#include "host/startup.hpp"

namespace {

namespace fs = std::filesystem;

using testing_support::FakeShell;

class StartUp : public testing::Test {
protected:
    // Process id and test name keep runs side by side apart. The directory is only named here, not
    // created, so a test that needs it beforehand makes it itself; `remove_all` accepts a path
    // that does not exist.
    StartUp() {
        root = fs::temp_directory_path() / ("quorvelle-startup-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    ~StartUp() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(StartUp, CreatesTheDataRootAndTitlesTheWindow) {
    FakeShell shell({{"QUORVELLE_DATA_DIR", (root / "nested" / "data").string()}});
    auto started = host::app_setup(shell);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(fs::is_directory(root / "nested" / "data"));
    EXPECT_EQ(shell.titles, std::vector<std::string>{"Quorvelle"});
    EXPECT_FALSE((*started)->browser().held());
}

TEST_F(StartUp, ADataRootThatCannotBeMadeStopsStartUp) {
    fs::create_directories(root);
    // The temporary stream closes at the end of this statement, so the file is on disk before
    // setup runs. A regular file where a directory is needed makes creating `file/data` fail.
    std::ofstream(root / "file") << "x";
    FakeShell shell({{"QUORVELLE_DATA_DIR", (root / "file" / "data").string()}});
    auto started = host::app_setup(shell);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(
        "Failed to setup app: error encountered during setup hook: could not create \"" + (root / "file").string()))
        << started.error();
    EXPECT_TRUE(shell.titles.empty()) << "later steps do not run";
}

TEST_F(StartUp, ARefusedTitleStopsStartUpWithTheShellsText) {
    FakeShell shell({{"QUORVELLE_DATA_DIR", (root / "data").string()}});
    shell.refuse_title = true;
    auto started = host::app_setup(shell);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Failed to setup app: error encountered during setup hook: the window is gone");
}

}  // namespace

namespace {

// Unnamed namespaces in one source file are the same namespace, so `StartUp` and `FakeShell` are
// visible here too. A lone brace is JSON that breaks off, and the error must name the file it came
// from.
TEST_F(StartUp, ACorruptProjectsFileStopsStartUpWithTheStoresMessage) {
    fs::create_directories(root / "data");
    std::ofstream(root / "data" / "projects.json") << "{";
    FakeShell shell({{"QUORVELLE_DATA_DIR", (root / "data").string()}});
    auto started = host::app_setup(shell);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Failed to setup app: error encountered during setup hook: "))
        << started.error();
    EXPECT_NE(started.error().find("projects.json"), std::string::npos) << started.error();
    EXPECT_TRUE(shell.titles.empty());
}

}  // namespace
