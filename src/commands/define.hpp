#pragma once
// How a command is declared: its name, where it runs, its argument keys in
// reading order with their types (the parameters of its body), and its body.
// The wrapper reads the arguments one after another and stops at the first
// that cannot be read, so the command does not run and the later keys are
// not looked at; it writes the result by its type's JSON writer; it turns
// an exception that escapes the body into a "failed" answer, so that every
// handled call is answered exactly once.

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/answer.hpp"
#include "commands/args.hpp"
#include "commands/context.hpp"
#include "commands/reply.hpp"
#include "crypto/secret.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"
#include "error/try.hpp"

namespace commands {

// Main thread: the dispatcher runs it in place. Task: on the async runtime.
enum class Runs { MainThread, Task };

using Awaitable = boost::asio::awaitable<Answer>;

struct Command {
    std::string_view name;
    Runs runs = Runs::MainThread;
    std::vector<std::string_view> keys;                          // the arguments read from the call, in reading order
    std::function<Answer(Context&, const nlohmann::json&)> run;  // MainThread
    std::function<Awaitable(Context&, nlohmann::json)> start;    // Task: the arguments move into the task
};

// "{name} stopped on an internal fault: {what}", code "failed": the answer of
// a command whose body ended with an exception.
error::AppError internal_fault(std::string_view name, std::exception_ptr fault);

// Overwrites every text in a call's arguments: secrets come in as text and
// must not outlive the call in the arguments' buffers.
void wipe_texts(nlohmann::json& args) noexcept;

namespace detail {

template <class A>
error::Result<A, std::string> read_argument(const nlohmann::json& args, std::string_view command,
                                            std::string_view key) {
    if constexpr (std::is_same_v<A, crypto::SecretString>) {
        // Straight from the arguments into a wiping buffer, no copy between.
        return crypto::SecretString(TRY(commands::args::read_text_view(args, command, key)));
    } else {
        return commands::args::read<A>(args, command, key);
    }
}

// The arguments in order; the first refusal ends the reading.
template <class... A>
error::Result<std::tuple<A...>, std::string> read_arguments(const nlohmann::json& args, std::string_view command,
                                                            const std::array<std::string_view, sizeof...(A)>& keys) {
    std::tuple<std::optional<A>...> slots;
    std::optional<std::string> refusal;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                if (refusal) return;
                auto read = read_argument<A>(args, command, keys[I]);
                if (read)
                    std::get<I>(slots).emplace(std::move(read).value());
                else
                    refusal = std::move(read.error());
            }(),
            ...);
    }
    (std::index_sequence_for<A...>{});
    if (refusal) return error::fail(std::move(*refusal));
    return std::apply([](auto&... slot) { return std::tuple<A...>(std::move(*slot)...); }, slots);
}

template <class R> Answer answer_of(const error::AppResult<R>& outcome) {
    if (!outcome) return Answer::failure(outcome.error());
    if constexpr (std::is_same_v<R, error::Unit>)
        return Answer::result(std::string(commands::reply::nothing));
    else
        return Answer::result(commands::reply::result(outcome.value()));
}

template <class... A> std::vector<std::string_view> key_list(const std::array<std::string_view, sizeof...(A)>& keys) {
    return {keys.begin(), keys.end()};
}

template <class R, class... A>
Awaitable run_task(std::string_view name, std::array<std::string_view, sizeof...(A)> keys,
                   boost::asio::awaitable<error::AppResult<R>> (*body)(Context&, A...), Context& context,
                   nlohmann::json args) {
    std::optional<Answer> answer;
    try {
        auto read = read_arguments<A...>(args, name, keys);
        if (!read) {
            answer = Answer::failure(read.error());
        } else {
            auto call = [&](auto&&... values) { return body(context, std::move(values)...); };
            auto work = std::apply(call, std::move(read).value());
            auto outcome = co_await std::move(work);
            answer = answer_of(outcome);
        }
    } catch (...) {
        answer = Answer::failure(internal_fault(name, std::current_exception()));
    }
    wipe_texts(args);
    co_return std::move(*answer);
}

}  // namespace detail

template <class R, class... A>
Command main_thread(std::string_view name, std::array<std::string_view, sizeof...(A)> keys,
                    error::AppResult<R> (*body)(Context&, A...)) {
    Command command{name, Runs::MainThread, detail::key_list<A...>(keys), {}, {}};
    command.run = [name, keys, body](Context& context, const nlohmann::json& args) -> Answer {
        try {
            auto read = detail::read_arguments<A...>(args, name, keys);
            if (!read) return Answer::failure(read.error());
            auto call = [&](auto&&... values) { return body(context, std::move(values)...); };
            return detail::answer_of(std::apply(call, std::move(read).value()));
        } catch (...) {
            return Answer::failure(internal_fault(name, std::current_exception()));
        }
    };
    return command;
}

template <class R, class... A>
Command task(std::string_view name, std::array<std::string_view, sizeof...(A)> keys,
             boost::asio::awaitable<error::AppResult<R>> (*body)(Context&, A...)) {
    Command command{name, Runs::Task, detail::key_list<A...>(keys), {}, {}};
    command.start = [name, keys, body](Context& context, nlohmann::json args) {
        return detail::run_task<R, A...>(name, keys, body, context, std::move(args));
    };
    return command;
}

}  // namespace commands
