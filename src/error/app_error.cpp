/*
 * Gives each error code its two spellings and builds errors with the common codes. The spelling in
 * code_text goes to the front-end, while code_debug feeds the debug form.
 */
#include "error/app_error.hpp"

#include "text/quote.hpp"

namespace error {

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a code is added. The same holds for code_debug.
std::string_view code_text(ErrorCode code) {
    switch (code) {
        case ErrorCode::NotFound: return "not_found";
        case ErrorCode::InvalidInput: return "invalid_input";
        case ErrorCode::NotLive: return "not_live";
        case ErrorCode::BrowserUnavailable: return "browser_unavailable";
        case ErrorCode::Refused: return "refused";
        case ErrorCode::Failed: return "failed";
    }
    // A value outside the enumerators reads as the general failure.
    return "failed";
}

std::string_view code_debug(ErrorCode code) {
    switch (code) {
        case ErrorCode::NotFound: return "NotFound";
        case ErrorCode::InvalidInput: return "InvalidInput";
        case ErrorCode::NotLive: return "NotLive";
        case ErrorCode::BrowserUnavailable: return "BrowserUnavailable";
        case ErrorCode::Refused: return "Refused";
        case ErrorCode::Failed: return "Failed";
    }
    return "Failed";
}

AppError AppError::invalid(std::string message) { return AppError{ErrorCode::InvalidInput, std::move(message)}; }
AppError AppError::not_found(std::string message) { return AppError{ErrorCode::NotFound, std::move(message)}; }
AppError AppError::failed(std::string message) { return AppError{ErrorCode::Failed, std::move(message)}; }

std::string AppError::debug() const {
    std::string out = "AppError { code: ";
    out += code_debug(code);
    out += ", message: ";
    // The message goes through text::quote_debug, unlike in display, which gives it as it stands.
    out += text::quote_debug(message);
    out += " }";
    return out;
}

}  // namespace error
