// The error type's text forms and its JSON object.

#include <string>

#include <gtest/gtest.h>

#include "commands/reply.hpp"
#include "error/app_error.hpp"
#include "json/writer.hpp"

namespace {

using error::AppError;
using error::ErrorCode;

// An empty message is still written out, neither dropped nor replaced by a default.
TEST(AppError, InvalidKeepsAnEmptyMessage) {
    AppError error = AppError::invalid("");
    EXPECT_EQ(error.code, ErrorCode::InvalidInput);
    EXPECT_EQ(error.message, "");
    EXPECT_EQ(commands::reply::failure(error), R"({"code":"invalid_input","message":""})");
}

TEST(AppError, DisplayIsTheMessageAlone) {
    AppError error{ErrorCode::NotFound, "no project with id abc"};
    EXPECT_EQ(error.display(), "no project with id abc");
    // Unlike display(), the debug form names the code and quotes the message.
    EXPECT_EQ(error.debug(), R"(AppError { code: NotFound, message: "no project with id abc" })");
}

TEST(AppError, QuotesBackslashesAndLineBreaksAreEscaped) {
    AppError error{ErrorCode::Failed, "say \"hi\"\\\nnow\t\x01"};
    EXPECT_EQ(error.display(), "say \"hi\"\\\nnow\t\x01");
    EXPECT_EQ(error.debug(), R"(AppError { code: Failed, message: "say \"hi\"\\\nnow\t\u{1}" })");
    EXPECT_EQ(commands::reply::failure(error), R"({"code":"failed","message":"say \"hi\"\\\nnow\t\u0001"})");
}

// The rows are listed by hand, so a new code is covered only once it gets a row here.
TEST(AppError, EveryCodeHasItsStringAndDebugName) {
    struct Case {
        ErrorCode code;
        std::string text;
        std::string debug;
    };
    for (const auto& c :
         {Case{ErrorCode::NotFound, "not_found", "NotFound"},
          Case{ErrorCode::InvalidInput, "invalid_input", "InvalidInput"},
          Case{ErrorCode::NotLive, "not_live", "NotLive"},
          Case{ErrorCode::BrowserUnavailable, "browser_unavailable", "BrowserUnavailable"},
          Case{ErrorCode::Refused, "refused", "Refused"}, Case{ErrorCode::Failed, "failed", "Failed"}}) {
        EXPECT_EQ(error::code_text(c.code), c.text);
        EXPECT_EQ(error::code_debug(c.code), c.debug);
        AppError error{c.code, "é"};
        EXPECT_EQ(commands::reply::failure(error), R"({"code":")" + c.text + R"(","message":"é"})");
    }
}

TEST(AppError, WritesItselfInsideALargerValue) {
    std::string out;
    // The writer appends to out by reference, so the text can be read there once the object is
    // closed.
    json::Writer writer(out, json::Style::Pretty);
    writer.begin_object();
    writer.key("err");
    // Writing through the same writer gives the nested object the current depth and style, hence
    // four spaces before its keys. The key has to be written first.
    json::write(writer, AppError{ErrorCode::Refused, "debug builds only"});
    writer.end_object();
    EXPECT_EQ(out, "{\n  \"err\": {\n    \"code\": \"refused\",\n    \"message\": \"debug builds only\"\n  }\n}");
}

}  // namespace
