#pragma once
// Helpers and small records shared by the JSON tests.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"
#include "model/param.hpp"

namespace json_test {

// "ok", or the reader's error text with its position.
template <class T> std::string text_error(std::string_view text) {
    auto result = json::read_text<T>(text);
    return result ? std::string("ok") : result.error().text();
}

// "ok", or the error text from an already parsed value (no position), the
// way a command argument is read: parsed first, then read into the record.
template <class T> std::string value_error(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return "parse failed: " + parsed.error().text();
    auto result = json::read_value<T>(*parsed);
    return result ? std::string("ok") : result.error().text();
}

// One reading case: `text` is the outcome read from text, `value` the one
// from an already parsed value: "=" for the text's message without its
// position, "-" where the text does not parse at all.
struct ReadCase {
    std::string input;
    std::string text;
    std::string value = "=";
};

inline std::string without_position(const std::string& text) { return text.substr(0, text.find(" at line ")); }

template <class T> void check_reads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text_error<T>(c.input), c.text);
        if (c.value == "-") continue;
        EXPECT_EQ(value_error<T>(c.input), c.value == "=" ? without_position(c.text) : c.value);
    }
}

template <class T> T read_ok(std::string_view text) {
    auto result = json::read_text<T>(text);
    if (!result) throw std::runtime_error(result.error().text());
    return std::move(result).value();
}

// One field of each integer width that the model uses.
struct Numbers {
    std::uint16_t port = 0;
    std::uint32_t count = 0;
    std::int64_t time = 0;
    friend bool operator==(const Numbers&, const Numbers&) = default;
};

// A record with a field of every kind, nested records included.
struct Tree {
    std::string title;
    Numbers numbers;
    std::vector<model::Param> params;
    std::vector<std::string> empty_list;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> empty_map;
    std::optional<nlohmann::json> data;
    std::optional<std::string> absent;
    std::pair<std::string, std::string> pair;
    model::Channel lane = model::Channel::Front;
    std::optional<model::Fill> fill;
    bool flag = false;
    friend bool operator==(const Tree&, const Tree&) = default;
};

// A flat record in the manner of a run configuration: two records' keys
// stand among its own.
struct Client {
    model::ClientAuth client_auth = model::ClientAuth::None;
    std::vector<model::Param> extra;
    friend bool operator==(const Client&, const Client&) = default;
};

struct FlatConfig {
    model::Endpoints endpoints;
    Client client;
    bool ignore_validation = false;
    friend bool operator==(const FlatConfig&, const FlatConfig&) = default;
};

}  // namespace json_test

template <> struct json::Record<json_test::Numbers> {
    static constexpr std::string_view name = "Numbers";
    static constexpr auto fields =
        std::tuple{field("port", &json_test::Numbers::port), field("count", &json_test::Numbers::count),
                   field("time", &json_test::Numbers::time)};
};

template <> struct json::Record<json_test::Tree> {
    using T = json_test::Tree;
    static constexpr std::string_view name = "Tree";
    static constexpr auto fields = std::tuple{field("title", &T::title),     field("numbers", &T::numbers),
                                              field("params", &T::params),   field("empty_list", &T::empty_list),
                                              field("headers", &T::headers), field("empty_map", &T::empty_map),
                                              field("data", &T::data),       field("absent", &T::absent),
                                              field("pair", &T::pair),       field("lane", &T::lane),
                                              field("fill", &T::fill),       field("flag", &T::flag)};
};

template <> struct json::Record<json_test::Client> {
    static constexpr std::string_view name = "Client";
    static constexpr auto fields =
        std::tuple{field("client_auth", &json_test::Client::client_auth), field("extra", &json_test::Client::extra)};
};

template <> struct json::Record<json_test::FlatConfig> {
    static constexpr std::string_view name = "FlatConfig";
    static constexpr auto fields =
        std::tuple{flatten(&json_test::FlatConfig::endpoints), flatten(&json_test::FlatConfig::client),
                   field("ignore_validation", &json_test::FlatConfig::ignore_validation)};
};
