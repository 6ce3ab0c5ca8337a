#pragma once
// The one fixture of the tests that run commands: an application state
// around a real store in a data root of the test's own, a shell whose
// dialogs answer what the test sets, and the dispatcher. Calls go through
// the dispatcher and are awaited by their one answer; records are set up
// through the store and the session directly.
//
// Single-threaded (the default), the runtime and the blocking work share the
// test's thread, and waiting for an answer runs the runtime until it has
// nothing left to do. Multi-threaded, the commands run as the programs run
// them: the runtime on threads of its own and a pool for blocking work.
// Either way `restart` stands for a new process over the same data root.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "commands/answer.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "fake_shell.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "state/state.hpp"
#include "steps/start.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"

namespace commands {

// Answers in failure messages as what the page would receive.
inline void PrintTo(const Answer& answer, std::ostream* out) { *out << (answer.ok ? "ok " : "err ") << answer.json; }

}  // namespace commands

namespace testing_support {

using commands::Answer;

// The answer of every command while a lock is broken.
inline const std::string lock_json =
    R"({"code":"failed","message":"a lock was poisoned by an earlier panic: restart Quorvelle"})";

// A failure in the shell's own words, and one that is an AppError.
inline Answer shell_text(std::string_view text) { return Answer::failure(text); }
inline Answer app_error(error::ErrorCode code, std::string message) {
    return Answer::failure(error::AppError{code, std::move(message)});
}

// The shell was asked for one dialog, a project file's ("Quorvelle project",
// *.json) under `title`, proposing `file_name`.
inline void expect_one_project_dialog(const FakeShell& shell, std::string_view title,
                                      const std::optional<std::string>& file_name) {
    ASSERT_EQ(shell.dialogs.size(), 1u);
    const auto& dialog = shell.dialogs[0];
    EXPECT_EQ(dialog.title, title);
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Quorvelle project");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});
    EXPECT_EQ(dialog.file_name, file_name);
}

// A call's one answer, read back: `ok` with its JSON result, or the failure.
struct Reply {
    bool ok = false;
    nlohmann::json value;

    // No answer (a name no command has, or none in time) reads as a failure.
    static Reply of(const std::optional<Answer>& answer) {
        if (!answer) return Reply{false, "no answer"};
        return Reply{answer->ok, nlohmann::json::parse(answer->json)};
    }

    // The AppError of a failure as {"code", "message"}.
    std::pair<std::string, std::string> error() const {
        if (ok || !value.is_object()) return {"", value.dump()};
        return {value.value("code", ""), value.value("message", "")};
    }
};

class CommandBench {
public:
    enum class Threads { One, Several };

    struct Options {
        Threads threads = Threads::One;
        // The shell's environment.
        std::map<std::string, std::string> variables = {{"QUORVELLE_DATA_DIR", "/nonexistent/q-data"}};
    };

    // Where an answer will arrive: none when no command has the name.
    using Pending = std::future<std::optional<Answer>>;

    CommandBench() : CommandBench(Options{}) {}
    explicit CommandBench(Options options)
        : threads_(options.threads), shell_(std::move(options.variables)), process_(new_process()) {}

    CommandBench(const CommandBench&) = delete;
    CommandBench& operator=(const CommandBench&) = delete;

    // A new process over the same data root: the store is opened afresh, so
    // every run is read back from disk. The shell stays.
    void restart() {
        process_.reset();
        process_ = new_process();
    }

    // Dispatches the call and hands back where its one answer will arrive.
    Pending start(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        struct Call {
            std::promise<std::optional<Answer>> promise;
            std::atomic<int> answers{0};
        };
        auto call = std::make_shared<Call>();
        auto pending = call->promise.get_future();
        const bool handled = process_->dispatcher.invoke(name, std::move(args), [call](Answer answer) {
            if (++call->answers > 1) {
                ADD_FAILURE() << "a call was answered twice";
                return;
            }
            call->promise.set_value(std::move(answer));
        });
        if (!handled) {
            if (++call->answers > 1)
                ADD_FAILURE() << name << " matched no command but was answered";
            else
                call->promise.set_value(std::nullopt);
        }
        return pending;
    }

    // The answer. Single-threaded, the runtime runs first until it has nothing
    // left to do; multi-threaded, it is waited for a minute at most (a safety
    // net, not a measure).
    std::optional<Answer> wait(Pending& pending) {
        if (threads_ == Threads::One) {
            process_->runtime.restart();
            process_->runtime.run();
        }
        const auto limit = threads_ == Threads::One ? std::chrono::minutes(0) : std::chrono::minutes(1);
        if (pending.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "a call was not answered";
            return std::nullopt;
        }
        return pending.get();
    }

    std::optional<Answer> call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto pending = start(name, std::move(args));
        return wait(pending);
    }
    Reply reply(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return Reply::of(call(name, std::move(args)));
    }
    // The result of a call that must succeed; null when it did not.
    nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto answer = call(name, std::move(args));
        if (!answer) {
            ADD_FAILURE() << name << " was not answered";
            return nullptr;
        }
        EXPECT_TRUE(answer->ok) << name << ": " << answer->json;
        return nlohmann::json::parse(answer->json);
    }

    state::AppState& app() { return process_->app; }
    commands::Context& context() { return process_->context; }
    commands::Dispatcher& dispatcher() { return process_->dispatcher; }
    boost::asio::io_context& runtime() { return process_->runtime; }
    FakeShell& shell() { return shell_; }
    const std::filesystem::path& root() const { return data_.path(); }
    // The directory of a project's run files.
    std::filesystem::path run_dir(const std::string& project_id) const { return data_.path() / "runs" / project_id; }

    template <class Operation> auto store(Operation&& operation) {
        return app().with_store(std::forward<Operation>(operation));
    }
    template <class Operation> auto session(Operation&& operation) {
        return app().with_session(std::forward<Operation>(operation));
    }

    // Each lock broken as by a panic of a command that held it.
    void break_store_lock() {
        EXPECT_THROW(
            (void)store([](store::Store&) -> error::AppResult<error::Unit> { throw std::runtime_error("fault"); }),
            std::runtime_error);
    }
    void break_session_lock() {
        EXPECT_THROW(
            (void)session([](state::Session&) -> error::AppResult<error::Unit> { throw std::runtime_error("fault"); }),
            std::runtime_error);
    }

    // A new live run of a fresh project whose setup has the workflow; the
    // project's settings and endpoints as given.
    model::Run new_run(model::WorkflowId workflow, const model::ClientSettings& settings,
                       const model::Endpoints& endpoints = {}) {
        return test_store::must(store([&](store::Store& store) -> error::AppResult<model::Run> {
            auto project = store.create_project("bench");
            if (!project) return error::fail(project.error());
            std::string setup_id = project->setups.front().id;
            if (workflow != model::WorkflowId::AuthorizationCode) {
                auto with = store.create_setup(project->id, "bench setup", workflow);
                if (!with) return error::fail(with.error());
                setup_id = with->setups.back().id;
            }
            if (auto set = store.update_settings(project->id, settings); !set) return error::fail(set.error());
            // The setup inherits everything, whatever a new setup would override.
            auto inherit = store.update_setup(setup_id, [](model::Setup& setup) { setup.overrides = {}; });
            if (!inherit) return error::fail(inherit.error());
            auto changed = store.update_project(project->id, [&](model::Project& p) { p.config = endpoints; });
            if (!changed) return error::fail(changed.error());
            return store.create_run(setup_id, steps::start_run);
        }));
    }

    // The live run as the store holds it now.
    model::Run live(const std::string& run_id) {
        return test_store::must(store([&](store::Store& store) { return store.live_run(run_id); }));
    }

    // Changes the live run in place, as an edit through the run commands would.
    template <class Change> void change_run(const std::string& run_id, Change change) {
        test_store::must(store([&](store::Store& store) -> error::AppResult<error::Unit> {
            auto run = store.live_run(run_id);
            if (!run) return error::fail(run.error());
            change(*run);
            return store.put_run(*run);
        }));
    }

private:
    // What a process holds over the data root. Multi-threaded, the runtime
    // runs until the process ends, the blocking work on a pool.
    struct Process {
        Process(const std::filesystem::path& root, FakeShell& shell, Threads threads)
            : app(test_store::open_ok(root)),
              blocking(threads == Threads::Several ? std::make_unique<boost::asio::thread_pool>(3) : nullptr),
              context{app, shell,
                      blocking ? boost::asio::any_io_executor(blocking->get_executor()) : runtime.get_executor()} {
            if (threads == Threads::Several) {
                guard.emplace(runtime.get_executor());
                for (int i = 0; i < 3; ++i) runners.emplace_back([this] { runtime.run(); });
            }
        }
        ~Process() {
            guard.reset();
            for (auto& runner : runners) runner.join();
            if (blocking) blocking->join();
        }

        state::AppState app;
        boost::asio::io_context runtime;
        std::unique_ptr<boost::asio::thread_pool> blocking;
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
        commands::Context context;
        commands::Dispatcher dispatcher{context, runtime.get_executor()};
        std::vector<std::thread> runners;
    };

    std::unique_ptr<Process> new_process() { return std::make_unique<Process>(data_.path(), shell_, threads_); }

    Threads threads_;
    test_files::TempDir data_;
    FakeShell shell_;
    std::unique_ptr<Process> process_;
};

}  // namespace testing_support
