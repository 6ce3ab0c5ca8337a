#pragma once
// The HTTP exchange of one step: the request as prepared (and perhaps edited
// by the user) and, for the back channel, the answer as it came.

#include <cstdint>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "model/param.hpp"

namespace model {

struct HttpRequest {
    std::string method;
    std::string url;  // without the parameters of `params`
    std::vector<Param> headers;
    // The query of the address for a browser step and for a GET, the form
    // body for any other back-channel request.
    std::vector<Param> params;

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::uint32_t ms = 0;  // capped at the type's maximum
    std::string content_type;
    std::string body;

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

}  // namespace model

template <> struct json::Record<model::HttpRequest> {
    static constexpr std::string_view name = "HttpRequest";
    static constexpr auto fields =
        std::tuple{field("method", &model::HttpRequest::method), field("url", &model::HttpRequest::url),
                   field("headers", &model::HttpRequest::headers), field("params", &model::HttpRequest::params)};
};

template <> struct json::Record<model::HttpResponse> {
    static constexpr std::string_view name = "HttpResponse";
    static constexpr auto fields = std::tuple{
        field("status", &model::HttpResponse::status), field("ms", &model::HttpResponse::ms),
        field("content_type", &model::HttpResponse::content_type), field("body", &model::HttpResponse::body)};
};
