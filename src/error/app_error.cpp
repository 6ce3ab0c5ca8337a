#include "error/app_error.hpp"

#include "text/quote.hpp"
#include "json/writer.hpp"

namespace error {

std::string_view code_text(ErrorCode code) {
    switch (code) {
        case ErrorCode::NotFound: return "not_found";
        case ErrorCode::InvalidInput: return "invalid_input";
        case ErrorCode::NotLive: return "not_live";
        case ErrorCode::BrowserUnavailable: return "browser_unavailable";
        case ErrorCode::Refused: return "refused";
        case ErrorCode::Failed: return "failed";
    }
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

AppError AppError::invalid(std::string message) {
    return AppError{ErrorCode::InvalidInput, std::move(message)};
}

std::string AppError::debug() const {
    std::string out = "AppError { code: ";
    out += code_debug(code);
    out += ", message: ";
    out += text::quote_debug(message);
    out += " }";
    return out;
}

void AppError::write_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("code");
    writer.string(code_text(code));
    writer.key("message");
    writer.string(message);
    writer.end_object();
}

std::string AppError::to_json() const {
    std::string out;
    json::Writer writer(out, json::Style::Compact);
    write_json(writer);
    return out;
}

}  // namespace error
