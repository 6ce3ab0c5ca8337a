#include "browser/session.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "async/coro.hpp"
#include "browser/cdp/client.hpp"
#include "browser/setup.hpp"
#include "browser/tasks.hpp"
#include "url/url.hpp"

namespace browser {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;

std::string fetch_pattern(std::string_view redirect_uri) {
    std::string pattern;
    pattern.reserve(redirect_uri.size() + 1);
    for (char c : redirect_uri) {
        if (c == '*' || c == '?' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '*';
    return pattern;
}

namespace {

// Why an address is not opened: the browser is only ever sent to the web,
// never to a script, a file or a page of its own.
std::optional<std::string> refused_address(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return "the address to open is not a URL: " + parsed.error();
    const std::string& scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https")
        return "the browser opens only http and https addresses, not " + scheme + ":";
    return std::nullopt;
}

using Strand = asio::strand<asio::any_io_executor>;

// The first of: the catch (or the end of the handler), the end of the
// browser process, the cancel signal, the time limit. The losers are
// cancelled; the cancel listener goes with them.
awaitable<Ended> race(Browser& browser, async::OneshotReceiver<std::string>& caught, CancelReceiver cancel,
                      Strand strand, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(strand, limit);
    auto first = co_await (caught.receive(use_awaitable) || browser.exited() || cancel.receive(use_awaitable) ||
                           timer.async_wait(asio::as_tuple(use_awaitable)));
    switch (first.index()) {
        case 0: {
            auto& url = std::get<0>(first);
            co_return url ? Ended::caught(std::move(*url)) : Ended::closed();
        }
        case 1: co_return Ended::closed();
        case 2: co_return Ended::cancelled();
        default: co_return Ended::timed_out();
    }
}

awaitable<Ended> wait_for_end(Browser& browser, async::OneshotReceiver<std::string>& caught, CancelReceiver cancel,
                              std::chrono::milliseconds limit) {
    const auto executor = co_await asio::this_coro::executor;
    // All four waits on one strand, so that the losers are cancelled from
    // the thread that runs them.
    Strand strand = asio::make_strand(executor);
    auto raced = asio::co_spawn(strand, race(browser, caught, std::move(cancel), strand, limit), use_awaitable);
    co_return co_await std::move(raced);
}

}  // namespace

awaitable<Outcome> browse(std::filesystem::path browser_path, std::string url, std::string redirect_uri,
                          CancelReceiver cancel, std::int64_t started_at, bool keep_cookie_values,
                          BrowseOptions options) {
    if (auto refused = refused_address(url)) co_return error::fail(std::move(*refused));

    auto launched = co_await Browser::launch(browser_path, options.browser);
    if (!launched) co_return error::fail(launched.error().text());
    Browser browser = std::move(*launched);

    auto connected = co_await cdp::Cdp::connect(browser.ws_url());
    if (!connected) {
        std::string text = connected.error().text();
        co_await Browser::close(std::move(browser));
        co_return error::fail(std::move(text));
    }
    const cdp::Cdp client = std::move(*connected);

    // Recording starts before the set-up, so that its events are kept too.
    const auto executor = co_await asio::this_coro::executor;
    const auto clock = std::chrono::steady_clock::now();
    auto recording = std::make_shared<Recording>();
    asio::co_spawn(executor, collect_events(clock, client.subscribe(), recording, keep_cookie_values), async::rethrow);

    auto session = co_await set_up(client, redirect_uri);
    if (!session) {
        std::string text = session.error().text();
        co_await Browser::close(std::move(browser), client);
        co_return error::fail(std::move(text));
    }
    const std::string session_id = std::move(*session);

    // Without the paused requests no handler runs and the sender stays
    // here: no catch can come then.
    auto channel = async::make_oneshot<std::string>();
    std::optional<async::OneshotSender<std::string>> kept_sender;
    if (auto paused = client.take_paused()) {
        asio::co_spawn(executor,
                       intercept_paused(client, std::move(*paused), redirect_uri, session_id, std::move(channel.first)),
                       async::rethrow);
    } else {
        kept_sender.emplace(std::move(channel.first));
    }

    json navigate = {{"url", url}};
    auto navigated = co_await client.call("Page.navigate", std::move(navigate), session_id);
    if (!navigated) {
        std::string text = navigated.error().text();
        co_await Browser::close(std::move(browser), client);
        co_return error::fail(std::move(text));
    }

    Ended end = co_await wait_for_end(browser, channel.second, std::move(cancel), options.wait_limit);
    if (options.on_end) options.on_end(end);

    if (std::holds_alternative<Ended::Closed>(end.how)) {
        // The browser or its connection is gone: nothing to ask it.
        co_await Browser::close(std::move(browser));
    } else {
        if (std::holds_alternative<Ended::Caught>(end.how)) co_await async::pause(options.catch_pause);
        co_await Browser::close(std::move(browser), client);
    }

    // Taken as soon as the browser is closed; the tasks end by themselves
    // once the connection's reader has.
    std::vector<json> events = recording->copy();
    const std::uint64_t lost = recording->lost();
    co_return Browsed{std::move(events), session_id, std::move(redirect_uri), std::move(end), lost, started_at};
}

}  // namespace browser
