// The one routine that serves a request line for both programs: each line
// answered exactly once, in the protocol's words, and wiped once read.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fake_shell.hpp"
#include "host/runtime.hpp"
#include "store_fixture.hpp"

namespace {

// Member order matters: `app` opens its store in the directory of `data`, and `runtime` is built
// on `app` and `shell`. Destruction runs in reverse, so the runtime goes first, while everything
// it was given still exists.
class ServeLine : public testing::Test {
protected:
    // Every answer the line got, waiting for `count` of them (a long
    // command answers from the runtime's threads).
    std::vector<std::string> answers_of(std::string line, std::size_t count = 1) {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::string> answers;
        runtime.serve_line(line, [&](std::string answer) {
            // The callback may run on another thread, hence the lock. Notifying while it is held
            // also keeps `arrived` alive: the waiter cannot return and destroy it until the
            // callback lets go of the mutex.
            std::lock_guard lock(mutex);
            answers.push_back(std::move(answer));
            arrived.notify_all();
        });
        // `line` is this helper's own copy, so wiping it leaves the caller's text intact for
        // failure messages.
        EXPECT_TRUE(line.empty()) << "the line is wiped once read";
        std::unique_lock lock(mutex);
        // The predicate is tested before the first sleep, so an answer given inside `serve_line`
        // is not missed. On a time-out the vector is returned as it stands, and the caller's
        // comparison fails on its length.
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() >= count; });
        return answers;
    }

    testing_support::FakeShell shell;
    test_files::TempDir data;
    state::AppState app{test_store::open_ok(data.path())};
    host::Runtime runtime{app, shell};
};

TEST_F(ServeLine, AnswersEachLineOnceInTheProtocolsWords) {
    struct Case {
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"id": 7, "cmd": "list_projects"})", R"({"id":7,"ok":[]})"},
        {R"({"id": "x", "cmd": "no_such_command"})", R"({"id":"x","err":"Command no_such_command not found"})"},
        {R"({"id": 1, "cmd": "get_run", "args": {"runId": "r1"}})",
         R"({"id":1,"err":{"code":"not_found","message":"no run with id r1"}})"},
        {"nope", R"({"id":null,"err":"the request is not JSON: expected ident at line 1 column 2"})"},
        {R"({"id": 2})", R"({"id":2,"err":"the request names no command: it has no \"cmd\""})"},
    };
    // One runtime serves the whole table, so a refused line must not keep later ones from being
    // answered.
    for (const auto& c : cases) EXPECT_EQ(answers_of(c.line), std::vector<std::string>{c.answer}) << c.line;
}

TEST_F(ServeLine, ALongCommandAnswersOnceFromTheRuntime) {
    auto answers = answers_of(R"({"id": 3, "cmd": "discover_project", "args": {"id": "p", "url": "https://x.test"}})");
    EXPECT_EQ(answers,
              std::vector<std::string>{R"({"id":3,"err":{"code":"not_found","message":"no project with id p"}})"});
}

}  // namespace
