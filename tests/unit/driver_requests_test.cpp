/*
 * Pins the driver's line protocol in both directions. An incoming line becomes either a request or
 * a refusal, and a helper renders both as one compact string so that a single table can cover
 * them. An outgoing answer becomes one line of JSON that carries the request's id beside "ok" or
 * "err".
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/lines.hpp"

namespace {

using Json = nlohmann::json;

// "call <id> <command> <args>" or "bad <id> <why>", ids and args compact.
std::string read(std::string_view line) {
    auto request = host::read_request(line);
    if (auto* call = std::get_if<host::Request>(&request)) {
        return "call " + call->id.dump() + " " + call->command + " " + call->args.dump();
    }
    // std::get throws if the variant holds something else, which gtest reports as a failure.
    const auto& bad = std::get<host::BadLine>(request);
    return "bad " + bad.id.dump() + " " + bad.why;
}

// Both pointers refer to string literals, so the cases can be copied and kept freely.
struct LineCase {
    const char* line;
    const char* expected;
};

// Adds nothing of its own; it ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class RequestLine : public testing::TestWithParam<LineCase> {};

TEST_P(RequestLine, IsReadOrRefused) { EXPECT_EQ(read(GetParam().line), GetParam().expected); }

// A missing "args" becomes {}, but an explicit null stays null. The id may be any JSON value, and
// other keys are ignored. A refusal carries the id only once the whole line has parsed as an
// object: with trailing characters it is null although the line began with an id of 1.
INSTANTIATE_TEST_SUITE_P(
    Driver, RequestLine,
    testing::Values(
        LineCase{R"({"id": 1, "cmd": "get_run", "args": {"runId": "r1"}})", R"(call 1 get_run {"runId":"r1"})"},
        LineCase{R"({"cmd": "list_projects"})", "call null list_projects {}"},
        LineCase{R"({"args": null, "cmd": "x", "id": {"n": [1, 2]}, "other": true})", R"(call {"n":[1,2]} x null)"},
        LineCase{R"({"id": "a", "cmd": "get_run", "args": ["r1"]})", R"(call "a" get_run ["r1"])"},
        LineCase{"", "bad null the request is not JSON: EOF while parsing a value at line 1 column 0"},
        LineCase{"nope", "bad null the request is not JSON: expected ident at line 1 column 2"},
        LineCase{R"({"id": 1, "cmd": "x"} {})",
                 "bad null the request is not JSON: trailing characters at line 1 column 23"},
        LineCase{"[1]",
                 R"(bad null the request is not an object: invalid type: sequence, expected an object with "cmd" and "args")"},
        LineCase{R"({"id": 7})", R"(bad 7 the request names no command: it has no "cmd")"},
        LineCase{R"({"id": 7, "cmd": ["get_run"]})",
                 R"(bad 7 the request's "cmd" is not a command name: invalid type: sequence, expected a string)"}));

TEST(DriverAnswerLine, EchoesTheIdBesideOkOrErr) {
    EXPECT_EQ(host::answer_line(Json(12), commands::Answer::result("null")), R"({"id":12,"ok":null})");
    // The answer's text is inserted as JSON, not quoted. The id's keys come back sorted because
    // nlohmann::json keeps objects in key order.
    EXPECT_EQ(host::answer_line(Json::parse(R"({"b": 1, "a": "x"})"), commands::Answer::result("[1]")),
              R"({"id":{"a":"x","b":1},"ok":[1]})");
    // "err" has two shapes: a plain text becomes a string, an AppError an object with code and
    // message.
    EXPECT_EQ(host::answer_line(nullptr, commands::Answer::failure(std::string_view("Command x not found"))),
              R"({"id":null,"err":"Command x not found"})");
    EXPECT_EQ(host::answer_line("r", commands::Answer::failure(error::AppError::invalid("bad \"input\""))),
              R"({"id":"r","err":{"code":"invalid_input","message":"bad \"input\""}})");
}

}  // namespace
