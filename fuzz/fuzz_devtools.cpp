// DevTools messages as a hostile page or browser can make them, through the
// whole front channel: the client's reader (answers routed by id, events
// broadcast, paused requests queued), the interception of paused requests
// with its catch of the redirect, the event collector, the recorder's hops,
// the sign-in step's outcome and checks, and the masked events file and
// run file. Nothing may crash or hang, and what is written reads back.
//
// The input's first line is the redirect URI, its second the page's session
// id, every further line one message from the browser. Commands the client
// sends are answered (with an empty result) once the input's messages are
// used up, and the connection ends when nothing is left to answer.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/cdp/client.hpp"
#include "browser/profiles.hpp"
#include "browser/recorder.hpp"
#include "browser/setup.hpp"
#include "browser/tasks.hpp"
#include "steps/apply.hpp"
#include "support.hpp"
#include "workflows/catalogue.hpp"

namespace {

namespace asio = boost::asio;
using fuzz::require;
using Json = nlohmann::json;

constexpr std::int64_t started_at = 1'798'341'400'000;

class Browser final : public browser::cdp::Transport {
public:
    Browser(asio::any_io_executor executor, std::vector<std::string_view> messages)
        : executor_(std::move(executor)), messages_(messages.begin(), messages.end()) {}

    asio::any_io_executor executor() const override { return executor_; }

    // The input's messages, then answers to what was written; the end once
    // nothing more was written for a few turns of the loop.
    asio::awaitable<std::optional<browser::cdp::Message>> read() override {
        for (int idle = 0; idle < 4; ++idle) {
            if (!messages_.empty()) {
                browser::cdp::Message message{true, std::string(messages_.front())};
                messages_.pop_front();
                co_return message;
            }
            if (!answers_.empty()) {
                browser::cdp::Message message{true, std::move(answers_.front())};
                answers_.pop_front();
                co_return message;
            }
            co_await asio::post(executor_, asio::use_awaitable);
        }
        co_return std::nullopt;
    }

    asio::awaitable<bool> write(std::string text) override {
        auto command = json::parse(text);
        require(command && command->is_object() && command->contains("id") && command->contains("method"));
        answers_.push_back(json::to_compact(Json{{"id", (*command)["id"]}, {"result", Json::object()}}));
        co_return true;
    }

private:
    asio::any_io_executor executor_;
    std::deque<std::string_view> messages_;
    std::deque<std::string> answers_;
};

struct Session {
    std::shared_ptr<browser::Recording> recording = std::make_shared<browser::Recording>();
    std::optional<std::string> caught;
};

asio::awaitable<void> await_catch(async::OneshotReceiver<std::string> caught, Session& session) {
    session.caught = co_await caught.receive(asio::use_awaitable);
}

asio::awaitable<void> list_targets(browser::cdp::Cdp client) {
    auto targets = co_await client.call("Target.getTargets", Json::object());
    if (targets)
        (void)browser::first_page(*targets);
    else
        fuzz::require_message(targets.error().text());
}

// Runs the connection until every task has ended.
Session browse(const std::vector<std::string_view>& messages, const std::string& redirect_uri,
               const std::string& session_id) {
    asio::io_context loop;
    Session session;
    {
        auto client = browser::cdp::Cdp::start(std::make_shared<Browser>(loop.get_executor(), messages),
                                               std::chrono::milliseconds(200));
        auto paused = client.take_paused();
        require(paused.has_value() && !client.take_paused());
        auto [caught, caught_receiver] = async::make_oneshot<std::string>();
        asio::co_spawn(
            loop,
            browser::collect_events(std::chrono::steady_clock::now(), client.subscribe(), session.recording, false),
            asio::detached);
        asio::co_spawn(
            loop, browser::intercept_paused(client, std::move(*paused), redirect_uri, session_id, std::move(caught)),
            asio::detached);
        asio::co_spawn(loop, await_catch(std::move(caught_receiver), session), asio::detached);
        asio::co_spawn(loop, list_targets(client), asio::detached);
    }
    loop.run();
    return session;
}

// The pure pieces, on each message as it came.
void pieces(std::string_view message, const std::string& redirect_uri) {
    auto value = json::parse(message);
    if (!value) return;
    (void)browser::paused_url(*value);
    (void)browser::fulfil_params(*value);
    (void)browser::no_icon_params(*value);
    (void)browser::first_page(*value);
    (void)browser::favicon_of(redirect_uri);
    if (!value->is_object()) return;  // the collector records objects only
    auto recorded = browser::recorded_event(*value, 5, false);
    require(recorded["quorvelle_ms"] == 5);
    if (value->contains("params")) {
        const auto& params = (*value)["params"];
        if (params.is_object() && params.contains("headers")) {
            for (const auto& [name, text] : browser::headers_of(params["headers"]))
                require(text::utf8::is_valid(name + text));
        }
    }
}

std::string_view after_two_lines(std::string_view text) {
    for (int line = 0; line < 2; ++line) {
        auto end = text.find('\n');
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return text;
}

model::Run code_run(const std::string& redirect_uri) {
    model::Run run;
    run.id = "run1";
    run.workflow = model::WorkflowId::AuthorizationCode;
    run.config.endpoints.issuer = "http://127.0.0.1:8471";
    run.config.client.client_id = "quorvelle-public";
    run.config.client.redirect_uri = redirect_uri;
    run.values.state = "s1";
    run.steps = workflows::new_steps(run.workflow);
    run.live = true;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Messages reach the client as WebSocket text, which is UTF-8.
    const std::string text = text::utf8::clean(fuzz::text_of(data, size));
    auto lines = fuzz::lines(text);
    lines.resize(std::max<std::size_t>(lines.size(), 2));
    const std::string redirect_uri(lines[0]), session_id(lines[1]);
    const std::vector<std::string_view> messages(lines.begin() + 2, lines.end());
    for (auto message : messages) pieces(message, redirect_uri);
    // The messages read whole as the browser's DevToolsActivePort file: its port, then its path.
    if (auto url = browser::devtools_url(after_two_lines(text))) require(url->starts_with("ws://127.0.0.1:"));

    auto session = browse(messages, redirect_uri, session_id);
    auto events = session.recording->copy();
    for (const auto& event : events) require(event.is_object() && event.contains("quorvelle_ms"));
    auto file = json::to_compact(mask::mask(Json(events)));
    require(text::utf8::is_valid(file) && json::parse(file).ok());

    for (bool keep : {false, true}) {
        auto hops = browser::front_channel(events, session_id, redirect_uri, started_at, keep);
        browser::Browsed browsed{events,
                                 session_id,
                                 redirect_uri,
                                 session.caught ? browser::Ended::caught(*session.caught) : browser::Ended::closed(),
                                 session.recording->lost(),
                                 started_at};
        auto run = code_run(redirect_uri);
        model::HttpRequest request{"GET", "http://127.0.0.1:8471/auth", {}, {model::Param::make("state", "s1")}};
        steps::Done done{steps::Done::Browse{request, std::move(browsed), steps::StepKind::SignIn, std::move(hops)}};
        require(steps::apply(run, model::StepKey::Authorize, std::move(done), keep, started_at + 1000).ok());
        fuzz::require_run_file(run);
    }
    return 0;
}
