/*
 * Checks how HttpRequest and HttpResponse are read from text and from parsed values, and how they
 * are written. The table rows pair an input with either the compact JSON it writes back or the
 * expected error; the value cases differ in that their errors have no position. A closing test
 * builds a filled request and response, sends them through both styles and compares the results,
 * so reading and writing are held to one another. Missing keys fall back to empty values
 * throughout, but null is not accepted as a substitute.
 */
#include <gtest/gtest.h>

#include "model/request.hpp"
#include "record_outcome.hpp"

namespace {

using model::HttpRequest;
using model::HttpResponse;

// What a request with nothing set writes: both lists are present as empty arrays.
constexpr std::string_view empty_request = R"({"method":"","url":"","headers":[],"params":[]})";
// Here status and ms are plain numbers that start at 0. They have no absent state, so null never
// appears for them.
constexpr std::string_view empty_response = R"({"status":0,"ms":0,"content_type":"","body":""})";

TEST(HttpRequestJson, MissingKeysTakeEmptyValuesButNullIsRefused) {
    // Keys are matched with their case, so Method and METHOD are both unknown and leave the method
    // empty, while a second method in lower case is an error. The array form runs method, url,
    // headers, params, and a shorter array leaves the rest empty. In the row with the bad
    // parameter, column 47 is the brace that closes source, the point where step is known to be
    // missing.
    outcome::expect_text_cases<HttpRequest>({
        {"{}", empty_request},
        {"[]", empty_request},
        // Only the address given: the method stays empty, it does not become GET.
        {R"({"url":"http://127.0.0.1/a"})", R"({"method":"","url":"http://127.0.0.1/a","headers":[],"params":[]})"},
        {R"({"headers":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"params":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {R"({"method":null})", "invalid type: null, expected a string at line 1 column 14"},
        {R"({"url":null})", "invalid type: null, expected a string at line 1 column 11"},
        {R"({"method":"GET","method":"POST"})", "duplicate field `method` at line 1 column 24"},
        {R"({"Method":"POST","METHOD":"PUT"})", empty_request},
        {R"("GET")", R"(invalid type: string "GET", expected struct HttpRequest at line 1 column 5)"},
        {R"(["POST","http://127.0.0.1/t"])",
         R"({"method":"POST","url":"http://127.0.0.1/t","headers":[],"params":[]})"},
        {R"(["GET","u",[],[],1])", "trailing characters at line 1 column 18"},
        // A bad parameter ends the reading of the whole request.
        {R"({"params":[{"name":"a","source":{"what":"code"}}]})", "missing field `step` at line 1 column 47"},
    });
}

TEST(HttpRequestJson, CommandArgumentFormsGiveNoPosition) {
    // The array of five for four fields is measured as a whole here, whereas the text reader stops
    // at the fifth element in column 18.
    outcome::expect_value_cases<HttpRequest>({
        {"{}", empty_request},
        {R"(["GET","u",[],[],1])", "invalid length 5, expected fewer elements in array"},
        {R"({"headers":null})", "invalid type: null, expected a sequence"},
        {"5", "invalid type: integer `5`, expected struct HttpRequest"},
    });
}

TEST(HttpResponseJson, StatusAndMillisecondsKeepTheirRanges) {
    // status is a u16 and ms a u32. Both are tried at the top of the range, 65535 and 4294967295,
    // and one above it, where the reader refuses the number and does not wrap it round to 0. A
    // fraction such as 1.5 is a wrong type and not a value out of range. The array form takes
    // status, ms, content_type and body, so "extra" in column 26 is surplus.
    outcome::expect_text_cases<HttpResponse>({
        {"{}", empty_response},
        {"[]", empty_response},
        {R"({"status":65535})", R"({"status":65535,"ms":0,"content_type":"","body":""})"},
        {R"({"status":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 15"},
        {R"({"status":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 12"},
        {R"({"status":1.5})", "invalid type: floating point `1.5`, expected u16 at line 1 column 13"},
        {R"({"status":null})", "invalid type: null, expected u16 at line 1 column 14"},
        {R"({"ms":4294967295})", R"({"status":0,"ms":4294967295,"content_type":"","body":""})"},
        {R"({"ms":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
        {R"({"ms":null})", "invalid type: null, expected u32 at line 1 column 10"},
        {R"({"content_type":null})", "invalid type: null, expected a string at line 1 column 20"},
        {R"({"body":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"([200,5,"text/plain","ok","extra"])", "trailing characters at line 1 column 26"},
    });
}

TEST(HttpExchangeJson, FullRecordsRoundTripInBothForms) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:8400/token";
    // A parameter with an empty value that carries a fill mark and the secret flag. The three must
    // stay independent: the empty value is still written as "", next to "fill":"basic_auth".
    model::Param authorization = model::Param::make("Authorization", "");
    authorization.secret = true;
    authorization.fill = model::Fill::BasicAuth;
    request.headers = {authorization, model::Param::make("X-Repeat", "1"), model::Param::make("X-Repeat", "")};
    // The second parameter has a source, step 2 of what "code", and a value with quotation marks
    // that the writer must escape.
    request.params = {model::Param::make("grant_type", "authorization_code"),
                      model::Param::from_step("code", "c\"1\"", "code", 2)};
    // The order is status, ms, content_type, body. The body holds quotation marks, a line break
    // and a letter outside ASCII, so escaping is exercised in both directions.
    HttpResponse response{400, 4294967295u, "application/json", "{\"error\":\"invalid_grant\"}\n\u00e9"};

    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        // New strings for each style, so the pretty text is not joined to the compact one.
        std::string request_text, response_text;
        json::append(request_text, request, style);
        json::append(response_text, response, style);
        auto request_back = json::read_text<HttpRequest>(request_text);
        auto response_back = json::read_text<HttpResponse>(response_text);
        // Both reads must have succeeded before the results are dereferenced below.
        ASSERT_TRUE(request_back) << request_back.error().text();
        ASSERT_TRUE(response_back) << response_back.error().text();
        // Header order and repeats survive; "" stays a value.
        EXPECT_EQ(*request_back, request);
        EXPECT_EQ(*response_back, response);
    }
    // Fixes the written form itself, which a round trip alone would not: the key order of a
    // parameter, null for an unset source or fill, and the two X-Repeat headers one after the
    // other.
    EXPECT_EQ(json::to_compact(request),
              R"({"method":"POST","url":"http://127.0.0.1:8400/token","headers":[)"
              R"({"name":"Authorization","value":"","source":null,"secret":true,"fill":"basic_auth"},)"
              R"({"name":"X-Repeat","value":"1","source":null,"secret":false,"fill":null},)"
              R"({"name":"X-Repeat","value":"","source":null,"secret":false,"fill":null}],"params":[)"
              R"({"name":"grant_type","value":"authorization_code","source":null,"secret":false,"fill":null},)"
              R"({"name":"code","value":"c\"1\"","source":{"what":"code","step":2},"secret":false,"fill":null}]})");
}

}  // namespace
