#pragma once
// One recorded HTTP exchange of a run, from the back channel (sent by the
// program) or the front channel (made by the browser), and the cookies that
// a front-channel exchange sent, withheld, set or had refused. The producers
// fill every field directly.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "model/enums.hpp"

namespace model {

// A recorded header: [name, value] in JSON.
using Header = std::pair<std::string, std::string>;

struct Cookie {
    std::string name;                     // "?" when the browser names none
    std::vector<std::string> attributes;  // of a Set-Cookie line, as written
    std::vector<std::string> blocked;     // the browser's reasons, in its order
    // Only for cookies sent or set, and only while values are kept.
    std::optional<std::string> value;

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

struct Hop {
    Channel lane = Channel::Front;
    std::string kind;  // back: what the request was for; front: the resource type
    std::string method;
    std::string url;
    std::optional<std::uint16_t> status;
    std::optional<std::string> location;
    std::optional<std::string> body;
    bool caught = false;  // answered by the program inside the browser
    std::optional<std::string> error;
    std::optional<std::uint32_t> ms;  // back channel only
    std::int64_t at = 0;
    std::vector<Header> request_headers;
    std::vector<Header> response_headers;
    std::vector<Cookie> cookies_sent;
    std::vector<Cookie> cookies_not_sent;
    std::vector<Cookie> cookies_set;
    std::vector<Cookie> cookies_refused;

    friend bool operator==(const Hop&, const Hop&) = default;
};

}  // namespace model

template <> struct json::Record<model::Cookie> {
    static constexpr std::string_view name = "Cookie";
    static constexpr auto fields =
        std::tuple{field("name", &model::Cookie::name), field("attributes", &model::Cookie::attributes),
                   field("blocked", &model::Cookie::blocked), field("value", &model::Cookie::value)};
};

template <> struct json::Record<model::Hop> {
    static constexpr std::string_view name = "Hop";
    static constexpr auto fields = std::tuple{field("lane", &model::Hop::lane),
                                              field("kind", &model::Hop::kind),
                                              field("method", &model::Hop::method),
                                              field("url", &model::Hop::url),
                                              field("status", &model::Hop::status),
                                              field("location", &model::Hop::location),
                                              field("body", &model::Hop::body),
                                              field("caught", &model::Hop::caught),
                                              field("error", &model::Hop::error),
                                              field("ms", &model::Hop::ms),
                                              field("at", &model::Hop::at),
                                              field("request_headers", &model::Hop::request_headers),
                                              field("response_headers", &model::Hop::response_headers),
                                              field("cookies_sent", &model::Hop::cookies_sent),
                                              field("cookies_not_sent", &model::Hop::cookies_not_sent),
                                              field("cookies_set", &model::Hop::cookies_set),
                                              field("cookies_refused", &model::Hop::cookies_refused)};
};
