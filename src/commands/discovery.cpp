// The discovery commands: the provider's well-known document fetched into a
// project or into a run's Configure step.

#include "commands/pending.hpp"
#include "commands/tasks.hpp"

namespace commands {

Task<model::Project> discover_project(Context&, std::string, std::string) {
    co_return error::fail(not_available("discover_project"));
}

Task<model::Run> discover_run(Context&, std::string, std::string) {
    co_return error::fail(not_available("discover_run"));
}

}  // namespace commands
