#pragma once
// The one error type that every command and every operation behind it reports.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace json { class Writer; }

namespace error {

enum class ErrorCode { NotFound, InvalidInput, NotLive, BrowserUnavailable, Refused, Failed };

// "not_found", "invalid_input", ...: the code as the front-end receives it.
std::string_view code_text(ErrorCode code);
// NotFound, InvalidInput, ...: the code's debug form.
std::string_view code_debug(ErrorCode code);

struct AppError {
    ErrorCode code = ErrorCode::Failed;
    std::string message;

    static AppError invalid(std::string message);

    // The display form: the message alone.
    const std::string& display() const { return message; }
    // AppError { code: NotFound, message: "..." }
    std::string debug() const;
    // {"code":"...","message":"..."} appended to a writer.
    void write_json(json::Writer& writer) const;
    // The compact JSON object as text.
    std::string to_json() const;

    friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T>
using AppResult = Result<T, AppError>;

}  // namespace error
