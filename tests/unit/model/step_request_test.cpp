#include <gtest/gtest.h>

#include <vector>

#include "json/codec.hpp"
#include "model/boundary.hpp"
#include "model/param.hpp"

namespace {

// Stands in for the step's editable request: the form only needs a request
// with a compact writer.
struct Request {
    std::string method;
    std::string url;
    std::vector<model::Param> params;
};

using StepRequest = model::BasicStepRequest<Request>;

}  // namespace

template <> struct json::Record<Request> {
    static constexpr std::string_view name = "Request";
    static constexpr auto fields =
        std::tuple{field("method", &Request::method), field("url", &Request::url), field("params", &Request::params)};
};

namespace {

TEST(StepRequestReply, EachStateIsTaggedFirstThenItsFieldsInOrder) {
    Request request{"POST", "https://idp.test/token", {model::Param::make("grant_type", "authorization_code")}};
    const std::pair<StepRequest, const char*> cases[] = {
        {StepRequest::waiting("the code", 2), R"({"state":"waiting","what":"the code","step":2})"},
        {StepRequest::waiting("the ID token", 0), R"({"state":"waiting","what":"the ID token","step":0})"},
        {StepRequest::waiting("x", 4294967295u), R"({"state":"waiting","what":"x","step":4294967295})"},
        {StepRequest::blocked("the run has no token endpoint: set it in the configuration"),
         R"({"state":"blocked","reason":"the run has no token endpoint: set it in the configuration"})"},
        {StepRequest::blocked("say \"why\"\n"), R"({"state":"blocked","reason":"say \"why\"\n"})"},
        {StepRequest::ready(request),
         R"({"state":"ready","request":{"method":"POST","url":"https://idp.test/token","params":)"
         R"([{"name":"grant_type","value":"authorization_code","source":null,"secret":false,"fill":null}]}})"},
        {StepRequest::ready(Request{}), R"({"state":"ready","request":{"method":"","url":"","params":[]}})"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(json::to_compact(value), expected);
}

}  // namespace
