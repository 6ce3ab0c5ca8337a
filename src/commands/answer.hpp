#pragma once
// One call's answer as the page receives it: the result's compact JSON, or
// the failure value (an AppError object, or the shell's text as a JSON
// string).

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/reply.hpp"
#include "error/app_error.hpp"

namespace commands {

struct Answer {
    bool ok = false;
    std::string json;

    static Answer result(std::string json) { return {true, std::move(json)}; }
    static Answer failure(const error::AppError& error) { return {false, commands::reply::failure(error)}; }
    static Answer failure(std::string_view shell_text) { return {false, commands::reply::failure(shell_text)}; }

    friend bool operator==(const Answer&, const Answer&) = default;
};

// Receives a handled call's answer, exactly once, on whichever thread the
// command ended.
using Responder = std::function<void(Answer)>;

}  // namespace commands
