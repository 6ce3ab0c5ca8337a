#pragma once
// The command layer over a real store in a temporary directory: a shell whose
// dialogs answer what the test sets, the dispatcher, and a call that runs the
// runtime until a task has answered.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "commands/answer.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "fake_shell.hpp"
#include "state/state.hpp"
#include "temp_dir.hpp"
#include "workflows/setup.hpp"

namespace commands {

// Answers in failure messages as what the page would receive.
inline void PrintTo(const Answer& answer, std::ostream* out) { *out << (answer.ok ? "ok " : "err ") << answer.json; }

}  // namespace commands

namespace command_fixture {

using Json = nlohmann::json;
using commands::Answer;
using error::AppResult;
using error::Unit;

inline const std::string lock_json =
    R"({"code":"failed","message":"a lock was poisoned by an earlier panic: restart Quorvelle"})";

using testing_support::FakeShell;

class Commands : public testing::Test {
protected:
    explicit Commands(std::map<std::string, std::string> variables = {{"QUORVELLE_DATA_DIR", "/nonexistent/q-data"}})
        : shell(std::move(variables)) {}

    // The call's one answer, with the runtime run to its end for tasks;
    // none when the name matched no command.
    std::optional<Answer> call(std::string_view name, Json args = Json::object()) {
        std::vector<Answer> answers;
        bool handled = dispatcher.invoke(name, std::move(args), [&](Answer answer) { answers.push_back(answer); });
        io.restart();
        io.run();
        if (!handled) {
            EXPECT_TRUE(answers.empty()) << name;
            return std::nullopt;
        }
        EXPECT_EQ(answers.size(), 1u) << name << " must answer exactly once";
        if (answers.empty()) return std::nullopt;
        return answers.front();
    }

    void break_session_lock() {
        EXPECT_THROW(
            (void)app.with_session([](state::Session&) -> AppResult<Unit> { throw std::runtime_error("fault"); }),
            std::runtime_error);
    }
    void break_store_lock() {
        EXPECT_THROW((void)app.with_store([](auto&) -> AppResult<Unit> { throw std::runtime_error("fault"); }),
                     std::runtime_error);
    }
    bool keeping_cookie_values() {
        auto keep =
            app.with_session([](state::Session& session) -> AppResult<bool> { return session.keep_cookie_values; });
        return keep && *keep;
    }

public:
    static store::Store empty_store(const test_files::TempDir& root) {
        auto opened = store::Store::open(root.path(), workflows::new_setup);
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(opened).value();
    }

protected:
    FakeShell shell;
    test_files::TempDir data;
    state::AppState app{empty_store(data)};
    boost::asio::io_context io;
    commands::Context context{app, shell, io.get_executor()};
    commands::Dispatcher dispatcher{context, io.get_executor()};
};

inline Answer shell_text(std::string_view text) { return Answer::failure(text); }
inline Answer app_error(error::ErrorCode code, std::string message) {
    return Answer::failure(error::AppError{code, message});
}

}  // namespace command_fixture
