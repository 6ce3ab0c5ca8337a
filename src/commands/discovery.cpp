// The discovery commands: the provider's well-known document fetched into a
// project or into a run's Configure step. No lock is held while the request
// is on its way; the change goes to the record as it is when the answer is in.

#include <string>
#include <utility>

#include "async/coro.hpp"
#include "commands/change_run.hpp"
#include "commands/tasks.hpp"
#include "error/try.hpp"
#include "model/clock.hpp"
#include "protocol/discovery.hpp"
#include "steps/backchannel.hpp"
#include "steps/outcomes/outcomes.hpp"
#include "text/trim.hpp"

namespace commands {

namespace {

using Fetched = error::Result<steps::backchannel::Sent, std::string>;

// The GET of the well-known document with empty credentials (nothing to
// fill in, not even the time), on the pool for blocking work: the sender
// blocks until the answer is read. A client that cannot be made fails like a
// request that got no answer.
boost::asio::awaitable<Fetched> fetch(Context& context, model::HttpRequest request) {
    auto work = [request = std::move(request)]() -> Fetched {
        const auto client = TRY(steps::backchannel::http_client());
        const auto now = model::now_ms();
        return steps::backchannel::send(client, request, protocol::discovery::hop_kind,
                                        steps::backchannel::Credentials::none(0), now);
    };
    auto fetching = async::run_on(context.blocking, std::move(work));
    auto fetched = co_await std::move(fetching);
    co_return fetched;
}

}  // namespace

Task<model::Project> discover_project(Context& context, std::string id, std::string url) {
    CO_TRY(context.state.with_store([&](store::Store& store) -> error::AppResult<error::Unit> {
        TRY(store.project(id));
        return error::Unit{};
    }));

    auto well_known = protocol::discovery::well_known_url(url);
    if (!well_known) co_return error::fail(error::AppError::invalid(std::move(well_known.error())));

    auto fetching = fetch(context, protocol::discovery::request_for(std::move(well_known).value()));
    auto fetched = co_await std::move(fetching);
    // A project keeps no hops: only the values of a readable answer count.
    if (!fetched) co_return error::fail(error::AppError::failed(std::move(fetched.error())));
    auto values = protocol::discovery::read_answer(fetched->response);
    if (!values) co_return error::fail(error::AppError::failed(std::move(values.error())));

    const std::string typed(text::trim(url));
    auto changed = CO_TRY(context.state.with_store([&](store::Store& store) {
        return store.update_project(id, [&](model::Project& project) {
            project.discovery_url = typed;
            project.config = protocol::discovery::endpoints_from(*values);
            project.discovered = *values;
        });
    }));
    co_return context.state.seen(std::move(changed));
}

Task<model::Run> discover_run(Context& context, std::string run_id, std::string url) {
    CO_TRY(context.state.with_store([&](store::Store& store) -> error::AppResult<error::Unit> {
        TRY(store.live_run(run_id));
        return error::Unit{};
    }));

    auto well_known = protocol::discovery::well_known_url(url);
    if (!well_known) co_return error::fail(error::AppError::invalid(std::move(well_known.error())));

    // Every failure of the fetch is the Configure step's outcome, not the command's.
    auto request = protocol::discovery::request_for(std::move(well_known).value());
    auto fetching = fetch(context, request);
    auto fetched = co_await std::move(fetching);

    co_return change_run(context, run_id, [&](model::Run& run) {
        return steps::outcomes::apply_discovery(run, url, std::move(request), std::move(fetched), model::now_ms());
    });
}

}  // namespace commands
