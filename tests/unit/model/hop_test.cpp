/*
 * Checks how Hop and Cookie records are read from JSON text and written back. The table tests hand
 * their rows to outcome::expect_text_cases, where the first string is the input and the second is
 * either the compact JSON the value writes back or the complete error text with its position. The
 * last test goes the other way: it sets the fields in code, writes the record, reads it back and
 * compares. Inputs that must leave the defaults alone all share empty_hop as their expected
 * output.
 */
#include <gtest/gtest.h>

#include "model/hop.hpp"
#include "record_outcome.hpp"

namespace {

using model::Cookie;
using model::Hop;

// What a Hop with nothing set writes. Absent status, location, body, error and ms appear as null
// and are not left out, while kind, method and url are empty strings and at is 0. A changed
// default, a new key or another key order breaks the rows that compare with it.
constexpr std::string_view empty_hop =
    R"({"lane":"front","kind":"","method":"","url":"","status":null,"location":null,"body":null,"caught":false,)"
    R"("error":null,"ms":null,"at":0,"request_headers":[],"response_headers":[],"cookies_sent":[],)"
    R"("cookies_not_sent":[],"cookies_set":[],"cookies_refused":[]})";

TEST(HopJson, DefaultsArrayFormAndRanges) {
    // Null is accepted for status, ms, location, body and error but refused for at, caught and
    // cookies_set, which take their default only from a missing key. Columns count from 1 and a
    // wrong number or null is placed at its last character: in {"status":65536} the digits fill
    // columns 11 to 15, so the error names 15. A lane may also be an object with one key and null,
    // which is why {"back":null} reads as back.
    outcome::expect_text_cases<Hop>({
        {"{}", empty_hop},
        {"[]", empty_hop},
        {R"(["back","token"])",
         R"({"lane":"back","kind":"token","method":"","url":"","status":null,"location":null,"body":null,"caught":false,)"
         R"("error":null,"ms":null,"at":0,"request_headers":[],"response_headers":[],"cookies_sent":[],)"
         R"("cookies_not_sent":[],"cookies_set":[],"cookies_refused":[]})"},
        {R"({"status":null,"ms":null,"location":null,"body":null,"error":null})", empty_hop},
        {R"({"status":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 15"},
        {R"({"status":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 12"},
        {R"({"ms":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        {R"({"at":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 9"},
        {R"({"at":null})", "invalid type: null, expected i64 at line 1 column 10"},
        {R"({"caught":null})", "invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"cookies_set":null})", "invalid type: null, expected a sequence at line 1 column 19"},
        {R"({"lane":"Back"})", "unknown variant `Back`, expected `front` or `back` at line 1 column 14"},
        {R"({"lane":{"back":null}})",
         R"({"lane":"back","kind":"","method":"","url":"","status":null,"location":null,"body":null,"caught":false,)"
         R"("error":null,"ms":null,"at":0,"request_headers":[],"response_headers":[],"cookies_sent":[],)"
         R"("cookies_not_sent":[],"cookies_set":[],"cookies_refused":[]})"},
        {R"("hop")", R"(invalid type: string "hop", expected struct Hop at line 1 column 5)"},
    });
}

TEST(HopJson, HeaderPairsAreArraysOfExactlyTwoStrings) {
    // A pair that is too short is noticed at its closing bracket, column 25 for [["a"]], while a
    // third string is refused where it begins, column 30. An empty outer list is fine; an empty
    // pair is not.
    outcome::expect_text_cases<Hop>({
        {R"({"request_headers":[["a"]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
        {R"({"request_headers":[[]]})", "invalid length 0, expected a tuple of size 2 at line 1 column 22"},
        {R"({"request_headers":[["a","b","c"]]})", "trailing characters at line 1 column 30"},
        {R"({"response_headers":[{"a":"b"}]})", "invalid type: map, expected a tuple of size 2 at line 1 column 22"},
        {R"({"response_headers":["a"]})",
         R"(invalid type: string "a", expected a tuple of size 2 at line 1 column 24)"},
        {R"({"response_headers":[["a",null]]})", "invalid type: null, expected a string at line 1 column 30"},
        {R"({"request_headers":[]})", empty_hop},
    });
}

TEST(CookieJson, ValueIsAbsentOnlyWhenNullOrMissing) {
    // The array form follows the written key order, so the fourth element "v" is the value and a
    // fifth one is surplus, refused at its first character in column 39.
    outcome::expect_text_cases<Cookie>({
        {"{}", R"({"name":"","attributes":[],"blocked":[],"value":null})"},
        {"[]", R"({"name":"","attributes":[],"blocked":[],"value":null})"},
        // An unknown key is read past and not written again.
        {R"({"name":"sid","domain":"127.0.0.1","value":""})",
         R"({"name":"sid","attributes":[],"blocked":[],"value":""})"},
        {R"(["sid",["Path=/"],["SameSiteLax"],"v","x"])", "trailing characters at line 1 column 39"},
        {R"({"blocked":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"attributes":[1]})", "invalid type: integer `1`, expected a string at line 1 column 16"},
        {"7", "invalid type: integer `7`, expected struct Cookie at line 1 column 1"},
    });
}

TEST(HopJson, FullHopRoundTripsKeepingHeaderOrderAndRepeats) {
    Hop hop;
    hop.lane = model::Channel::Front;
    hop.kind = "Document";
    hop.method = "GET";
    hop.url = "http://127.0.0.1:8400/auth?x=1";
    hop.status = 0;
    hop.location = "";
    hop.body = "";
    hop.caught = true;
    hop.error = "net::ERR_ABORTED";
    hop.ms = 0;
    // The field at is a signed i64, so a negative number has to survive the round trip.
    hop.at = -5;
    // Names in recorded order, repeated, values may be empty.
    hop.request_headers = {{"b", "2"}, {"a", "1"}, {"b", ""}};
    hop.response_headers = {{"location", "/next"}};
    hop.cookies_sent = {{"sid", {}, {}, "v1"}};
    // Cookie is filled in the order name, attributes, blocked, value. The std::nullopt here must
    // come out as null, whereas the empty string in cookies_set must come out as "".
    hop.cookies_not_sent = {{"old", {}, {"SameSiteStrict"}, std::nullopt}};
    hop.cookies_set = {{"sid", {"Path=/", "HttpOnly"}, {}, ""}};
    hop.cookies_refused = {{"?", {"SameSite=None"}, {"SameSiteNoneInsecure", "SecureOnly"}, std::nullopt}};

    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        // Declared inside the loop so that each style starts from an empty string.
        std::string text;
        json::append(text, hop, style);
        auto back = json::read_text<Hop>(text);
        // Ends the test with the reader's message before *back is used on a failed read.
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, hop);
    }
    // Zero and empty values are values, not absences.
    EXPECT_EQ(json::to_compact(hop),
              R"({"lane":"front","kind":"Document","method":"GET","url":"http://127.0.0.1:8400/auth?x=1",)"
              R"("status":0,"location":"","body":"","caught":true,"error":"net::ERR_ABORTED","ms":0,"at":-5,)"
              R"("request_headers":[["b","2"],["a","1"],["b",""]],"response_headers":[["location","/next"]],)"
              R"("cookies_sent":[{"name":"sid","attributes":[],"blocked":[],"value":"v1"}],)"
              R"("cookies_not_sent":[{"name":"old","attributes":[],"blocked":["SameSiteStrict"],"value":null}],)"
              R"("cookies_set":[{"name":"sid","attributes":["Path=/","HttpOnly"],"blocked":[],"value":""}],)"
              R"("cookies_refused":[{"name":"?","attributes":["SameSite=None"],)"
              R"("blocked":["SameSiteNoneInsecure","SecureOnly"],"value":null}]})");
}

}  // namespace
