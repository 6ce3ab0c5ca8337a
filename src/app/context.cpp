/*
 * Assembles the fixed description of the program and its window, and can run such a build on a
 * thread whose stack size is set here. The two threads share one job without a lock: the new
 * thread writes the result or a failure text, and the caller reads them after the join. A failure
 * comes back as text, not as an exception.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <exception>
#include <optional>

#include "app/csp.hpp"
#include "commands/shell.hpp"
#include "error/os_error.hpp"
#include "files/app_paths.hpp"

namespace app {

AppContext build_context(Build build) {
    AppContext context;
    context.identity = {
        .name = std::string(commands::product_name),
        .package = "quorvelle",
        .version = std::string(commands::product_version()),
        .identifier = std::string(files::app_identifier),
        .description = "Runs OAuth 2.0 and OpenID Connect sign-ins step by step and records every hop",
    };
    context.page_origin = std::string(build == Build::development ? development_origin : stored_page_origin);
    context.window = {.label = "main", .entry = context.page_origin + "/", .width = 1180.0, .height = 800.0};
    context.content_security_policy = content_security_policy(build);
    return context;
}

namespace {

struct ContextJob {
    std::function<AppContext()> build;
    std::optional<AppContext> built;
    std::string failure;
};

// An exception leaving a thread's start function would end the process, so it becomes text here
// and `built` stays empty.
void* run_context_job(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->built = job->build();
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

error::Result<AppContext, std::string> build_on_context_thread(std::function<AppContext()> build) {
    ContextJob job{std::move(build), std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number instead of setting errno, so that number is what
    // gets turned into text.
    if (started != 0) return error::fail("unable to create thread with 8MiB stack: " + error::os_error_text(started));
    pthread_setname_np(thread, "create-context");
    // `job` lives on this stack, so the thread must have ended before it is read or goes out of
    // scope.
    pthread_join(thread, nullptr);
    if (!job.built) return error::fail(job.failure + "\nthe generated application context panicked during creation");
    return std::move(*job.built);
}

}  // namespace app
