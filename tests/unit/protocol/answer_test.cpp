#include <gtest/gtest.h>

#include "protocol/answer.hpp"

namespace {

std::string error_of(std::uint16_t status, std::string body) {
    return protocol::answer::error_of({status, 0, "", std::move(body)});
}

TEST(ErrorOf, NamesTheProvidersErrorOrShowsTheBody) {
    const std::pair<std::pair<std::uint16_t, const char*>, const char*> cases[] = {
        {{400, R"({"error":"invalid_grant","error_description":"grant request is invalid"})"},
         "400 invalid_grant: grant request is invalid"},
        {{400, R"({"error":"invalid_client"})"}, "400 invalid_client"},
        {{401, R"({"error":" spaced ","error_description":" kept as sent "})"}, "401  spaced :  kept as sent "},
        {{400, R"({"error":"invalid_client","error_description":5})"}, "400 invalid_client"},
        {{400, R"({"error_description":"only this"})"}, R"(400 {"error_description":"only this"})"},
        {{400, R"({"error":404})"}, R"(400 {"error":404})"},
        {{400, R"(["error"])"}, R"(400 ["error"])"},
        {{502, ""}, "502"},
        {{503, "  Service Unavailable \r\n"}, "503   Service Unavailable"},
        {{500, "not json: error=x"}, "500 not json: error=x"},
        {{0, "\xC2\xA0"}, "0"},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(error_of(answer.first, answer.second), expected) << answer.second;
}

TEST(ErrorOf, ShowsTheFirst200CharactersOfALongBody) {
    std::string html = "<html>" + std::string(294, 'x');
    EXPECT_EQ(error_of(500, html), "500 " + html.substr(0, 200));

    // Characters, not bytes: "é" is two bytes and one character.
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
    std::string first;
    for (int i = 0; i < 200; ++i) first += "\xC3\xA9";
    EXPECT_EQ(error_of(500, accented), "500 " + first);

    // The cut comes before the trimming.
    EXPECT_EQ(error_of(500, std::string(199, 'a') + " b"), "500 " + std::string(199, 'a'));
}

}  // namespace
