/*
 * Checks both directions of the driver's line protocol: a request line becomes a call or a
 * refusal, and an answer becomes one line of JSON. Request cases go through `read`, which flattens
 * either outcome of `host::read_request` to one string, so a single table covers calls and
 * refusals alike. Answer cases hand `host::answer_line` an id as raw text. The id links the two
 * halves: its text is kept as sent on the way in and must come out unchanged on the way back.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/lines.hpp"

namespace {

using Json = nlohmann::json;

// "call <id> <command> <args>" or "bad <id> <why>", ids as sent, args compact.
std::string read(std::string_view line) {
    // The result is a variant: `get_if` gives null when the line was refused, and `std::get` then
    // takes the refusal. A third alternative would make that `std::get` throw, which fails the
    // test.
    auto request = host::read_request(line);
    if (auto* call = std::get_if<host::Request>(&request)) {
        return "call " + call->id + " " + call->command + " " + call->args.dump();
    }
    const auto& bad = std::get<host::BadLine>(request);
    return "bad " + bad.id + " " + bad.why;
}

struct LineCase {
    const char* line;
    const char* expected;
};

class RequestLine : public testing::TestWithParam<LineCase> {};

TEST_P(RequestLine, IsReadOrRefused) { EXPECT_EQ(read(GetParam().line), GetParam().expected); }

// Missing args read as `{}`, while an explicit null stays null. A refusal keeps the id where one
// could be taken, so `{"id": 7}` gives `bad 7`, but a doubled "id" gives null, and so does a line
// that is not JSON as a whole. In the row with trailing characters the first object fills 21 bytes
// and a space follows, so the extra brace is reported at column 23.
INSTANTIATE_TEST_SUITE_P(
    Driver, RequestLine,
    testing::Values(
        LineCase{R"({"id": 1, "cmd": "get_run", "args": {"runId": "r1"}})", R"(call 1 get_run {"runId":"r1"})"},
        LineCase{R"({"cmd": "list_projects"})", "call null list_projects {}"},
        LineCase{R"({"args": null, "cmd": "x", "id": {"n": [1, 2]}, "other": true})", R"(call {"n": [1, 2]} x null)"},
        // The id's own text, byte for byte, whatever number or string it is.
        LineCase{R"({"id": 123456789012345678901234567890, "cmd": "x"})", "call 123456789012345678901234567890 x {}"},
        LineCase{R"({"id":1E2,"cmd":"x"})", "call 1E2 x {}"}, LineCase{R"({"id": -0 , "cmd": "x"})", "call -0 x {}"},
        LineCase{R"({"id": 1.50, "cmd": "x"})", "call 1.50 x {}"},
        LineCase{R"({"id": "\u00e9\/", "cmd": "x"})", R"(call "\u00e9\/" x {})"},
        // A key twice in any object of the line: no last one wins.
        LineCase{R"({"cmd": "list_projects", "cmd": "create_project"})",
                 R"(bad null the request has the key "cmd" twice in one object)"},
        LineCase{R"({"id": 1, "id": 2, "cmd": "x"})", R"(bad null the request has the key "id" twice in one object)"},
        LineCase{R"({"id": 3, "cmd": "create_project", "args": {"name": "a", "name": "b"}})",
                 R"(bad 3 the request has the key "name" twice in one object)"},
        LineCase{R"({"id": 4, "cmd": "x", "args": {"list": [{"k": 1}, {"k": 2, "k": 3}]}})",
                 R"(bad 4 the request has the key "k" twice in one object)"},
        LineCase{R"({"id": {"a": 1, "a": 2}, "cmd": "x"})",
                 R"(bad {"a": 1, "a": 2} the request has the key "a" twice in one object)"},
        LineCase{R"({"other": 1, "cmd": "x", "other": 2})",
                 R"(bad null the request has the key "other" twice in one object)"},
        LineCase{R"({"id": "a", "cmd": "get_run", "args": ["r1"]})", R"(call "a" get_run ["r1"])"},
        LineCase{"", "bad null the request is not JSON: EOF while parsing a value at line 1 column 0"},
        LineCase{"nope", "bad null the request is not JSON: expected ident at line 1 column 2"},
        LineCase{R"({"id": 1, "cmd": "x"} {})",
                 "bad null the request is not JSON: trailing characters at line 1 column 23"},
        LineCase{
            "[1]",
            R"(bad null the request is not an object: invalid type: sequence, expected an object with "cmd" and "args")"},
        LineCase{R"({"id": 7})", R"(bad 7 the request names no command: it has no "cmd")"},
        LineCase{R"({"id": 7, "cmd": ["get_run"]})",
                 R"(bad 7 the request's "cmd" is not a command name: invalid type: sequence, expected a string)"}));

// The id and a result are both given as JSON text and must appear in the line unchanged, down to
// the order of keys and the spaces inside an id. A failure has two shapes: plain text becomes a
// JSON string, an `AppError` an object with code and message, with quotes escaped.
TEST(DriverAnswerLine, EchoesTheIdsTextBesideOkOrErr) {
    EXPECT_EQ(host::answer_line("12", commands::Answer::result("null")), R"({"id":12,"ok":null})");
    EXPECT_EQ(host::answer_line(R"({"b": 1, "a": "x"})", commands::Answer::result("[1]")),
              R"({"id":{"b": 1, "a": "x"},"ok":[1]})");
    EXPECT_EQ(host::answer_line("null", commands::Answer::failure(std::string_view("Command x not found"))),
              R"({"id":null,"err":"Command x not found"})");
    EXPECT_EQ(host::answer_line(R"("r")", commands::Answer::failure(error::AppError::invalid("bad \"input\""))),
              R"({"id":"r","err":{"code":"invalid_input","message":"bad \"input\""}})");
}

TEST(DriverRequestLine, ALineOverTheLimitIsRefusedUnread) {
    // The request text is 18 bytes long, so dropping 18 spaces from the filler makes a line of
    // exactly `max_line_bytes`, and dropping 17 makes it one byte longer. The longer line holds
    // the same valid request with id 1, yet its refusal carries null, since the id was not read
    // either.
    const std::string filler(host::max_line_bytes, ' ');
    // At the limit a line is read; one byte more and it is not, whatever it holds.
    EXPECT_EQ(read(R"({"id":1,"cmd":"x"})" + filler.substr(18)), "call 1 x {}");
    EXPECT_EQ(read(R"({"id":1,"cmd":"x"})" + filler.substr(17)),
              "bad null the request is longer than 16777216 bytes: it was not read");
}

}  // namespace
