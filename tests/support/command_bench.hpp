#pragma once
// The commands in this process as the shell runs them: an application state
// around a store in a temporary data root, the dispatcher, an async runtime
// on threads of its own and a pool for blocking work. Records are set up
// through the store and the session directly; calls go through the
// dispatcher and are awaited by their one answer.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/shell.hpp"
#include "fake_shell.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "state/state.hpp"
#include "steps/start.hpp"
#include "temp_dir.hpp"
#include "workflows/setup.hpp"

namespace testing_support {

// A call's one answer, read back: `ok` with its JSON result, or the failure.
struct Reply {
    bool ok = false;
    nlohmann::json value;

    // The AppError of a failure as {"code", "message"}.
    std::pair<std::string, std::string> error() const {
        if (ok || !value.is_object()) return {"", value.dump()};
        return {value.value("code", ""), value.value("message", "")};
    }
};

class CommandBench {
public:
    // `seed` may write files into the data root before the store opens it.
    using Seed = std::function<void(const std::filesystem::path& root)>;
    explicit CommandBench(Seed seed = {}) : seed_(std::move(seed)) {
        for (int i = 0; i < 3; ++i) runners_.emplace_back([this] { runtime_.run(); });
    }
    ~CommandBench() {
        guard_.reset();
        for (auto& runner : runners_) runner.join();
        blocking_.join();
    }
    CommandBench(const CommandBench&) = delete;
    CommandBench& operator=(const CommandBench&) = delete;

    // Dispatches the call and hands back where its one answer will arrive.
    std::future<Reply> start(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        auto answers = std::make_shared<int>(0);
        bool handled = dispatcher_.invoke(name, std::move(args), [promise, answers](commands::Answer answer) {
            if (++*answers > 1) {
                ADD_FAILURE() << "a call was answered twice";
                return;
            }
            promise->set_value(Reply{answer.ok, nlohmann::json::parse(answer.json)});
        });
        if (!handled) promise->set_value(Reply{false, "not handled"});
        return future;
    }

    // The answer, waited for (a minute at most: a safety net, not a measure).
    static Reply wait(std::future<Reply>& future) {
        if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within a minute";
            return Reply{false, "no answer"};
        }
        return future.get();
    }

    Reply call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto future = start(name, std::move(args));
        return wait(future);
    }

    template <class Operation> auto store(Operation&& operation) {
        return app_.with_store(std::forward<Operation>(operation));
    }
    template <class Operation> auto session(Operation&& operation) {
        return app_.with_session(std::forward<Operation>(operation));
    }
    state::AppState& app() { return app_; }
    const std::filesystem::path& root() const { return data_.path(); }

    // The directory of a project's run files.
    std::filesystem::path run_dir(const std::string& project_id) const { return data_.path() / "runs" / project_id; }

    // A new live run of a fresh project whose setup has the workflow; the
    // project's settings and endpoints as given.
    model::Run new_run(model::WorkflowId workflow, const model::ClientSettings& settings,
                       const model::Endpoints& endpoints = {}) {
        auto run = store([&](store::Store& store) -> error::AppResult<model::Run> {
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
        });
        if (!run) throw std::runtime_error(run.error().message);
        return std::move(run).value();
    }

    // The live run as the store holds it now.
    model::Run live(const std::string& run_id) {
        auto run = store([&](store::Store& store) { return store.live_run(run_id); });
        if (!run) throw std::runtime_error(run.error().message);
        return std::move(run).value();
    }

    // Changes the live run in place, as an edit through the run commands would.
    template <class Change> void change_run(const std::string& run_id, Change change) {
        auto done = store([&](store::Store& store) -> error::AppResult<error::Unit> {
            auto run = store.live_run(run_id);
            if (!run) return error::fail(run.error());
            change(*run);
            return store.put_run(*run);
        });
        if (!done) throw std::runtime_error(done.error().message);
    }

private:
    static store::Store open_store(const test_files::TempDir& root, const Seed& seed) {
        if (seed) seed(root.path());
        auto opened = store::Store::open(root.path(), workflows::new_setup);
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(opened).value();
    }

    test_files::TempDir data_;
    Seed seed_;
    FakeShell shell_{{}, "io.example.bench"};
    state::AppState app_{open_store(data_, seed_)};
    boost::asio::io_context runtime_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{runtime_.get_executor()};
    boost::asio::thread_pool blocking_{3};
    commands::Dispatcher dispatcher_{commands::Context{app_, shell_, blocking_.get_executor()},
                                     runtime_.get_executor()};
    std::vector<std::thread> runners_;
};

}  // namespace testing_support
