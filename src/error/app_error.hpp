#pragma once
// The one error type that every command and every operation behind it reports.
// Its JSON form, {"code","message"}, is written where replies are encoded.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace error {

enum class ErrorCode { NotFound, InvalidInput, NotLive, BrowserUnavailable, Refused, Failed };

// "not_found", "invalid_input", ...: the code as the front-end receives it.
std::string_view code_text(ErrorCode code);
// NotFound, InvalidInput, ...: the code's debug form.
std::string_view code_debug(ErrorCode code);

struct AppError {
    ErrorCode code = ErrorCode::Failed;
    std::string message;

    // The usual codes, each with its message.
    static AppError invalid(std::string message);
    static AppError not_found(std::string message);
    static AppError failed(std::string message);

    // The display form: the message alone.
    const std::string& display() const { return message; }
    // AppError { code: NotFound, message: "..." }
    std::string debug() const;

    friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T> using AppResult = Result<T, AppError>;

}  // namespace error
